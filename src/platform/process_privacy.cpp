#include "platform/process_privacy.hpp"

#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <vector>

extern char** environ;

namespace lv::platform {

std::optional<std::string> withdraw_environment_variable(std::string_view name)
{
    std::optional<std::string> value;
    std::vector<char*> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (text.size() <= name.size() || !text.starts_with(name) || text[name.size()] != '=') continue;
        if (!value) value.emplace(text.substr(name.size() + 1));
        entries.push_back(*entry);
    }
    if (entries.empty()) return value;
    ::unsetenv(std::string(name).c_str());
    // The table no longer points at these bytes; the start-up ones lie in the block the kernel
    // shows, the others in memory setenv never frees.
    for (char* entry : entries)
        ::explicit_bzero(entry, std::strlen(entry));
    return value;
}

void make_process_undumpable()
{
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace lv::platform
