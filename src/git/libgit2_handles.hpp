#pragma once
// Owning handles for the libgit2 objects the git area uses, and the library's one-time start.

#include <git2.h>
#include <memory>

namespace lv::git {

template <class T, void (*Free)(T*)> struct Libgit2Free {
    void operator()(T* object) const { Free(object); }
};

template <class T, void (*Free)(T*)> using Libgit2Handle = std::unique_ptr<T, Libgit2Free<T, Free>>;

using RepositoryHandle = Libgit2Handle<git_repository, git_repository_free>;
using ReferenceHandle = Libgit2Handle<git_reference, git_reference_free>;
using ObjectHandle = Libgit2Handle<git_object, git_object_free>;
using TreeHandle = Libgit2Handle<git_tree, git_tree_free>;
using IndexHandle = Libgit2Handle<git_index, git_index_free>;
using StatusListHandle = Libgit2Handle<git_status_list, git_status_list_free>;
using BranchIteratorHandle = Libgit2Handle<git_branch_iterator, git_branch_iterator_free>;
using RemoteHandle = Libgit2Handle<git_remote, git_remote_free>;
using DiffHandle = Libgit2Handle<git_diff, git_diff_free>;
using RevwalkHandle = Libgit2Handle<git_revwalk, git_revwalk_free>;
using CommitHandle = Libgit2Handle<git_commit, git_commit_free>;
using ConfigHandle = Libgit2Handle<git_config, git_config_free>;
using ConfigIteratorHandle = Libgit2Handle<git_config_iterator, git_config_iterator_free>;
using RefspecHandle = Libgit2Handle<git_refspec, git_refspec_free>;

// A git_buf released when it goes out of scope.
class OwnedBuf {
public:
    OwnedBuf() = default;
    OwnedBuf(const OwnedBuf&) = delete;
    OwnedBuf& operator=(const OwnedBuf&) = delete;
    ~OwnedBuf() { git_buf_dispose(&buf_); }
    git_buf* get() { return &buf_; }
    const char* text() const { return buf_.ptr ? buf_.ptr : ""; }

private:
    git_buf buf_ = GIT_BUF_INIT;
};

// Starts libgit2 once for the life of the process; every entry point of the area calls it first.
void ensure_libgit2();

// The error class libgit2 recorded on this thread for the last failure, or GIT_ERROR_NONE.
int last_error_class();

} // namespace lv::git
