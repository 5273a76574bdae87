#include "git/libgit2_handles.hpp"

namespace lv::git {

void ensure_libgit2()
{
    // Never shut down: other threads may still hold repositories while the process ends.
    static const int started = git_libgit2_init();
    (void)started;
}

int last_error_class()
{
    const git_error* error = git_error_last();
    return error ? error->klass : GIT_ERROR_NONE;
}

} // namespace lv::git
