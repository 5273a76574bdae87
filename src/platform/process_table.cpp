/*
 * Reads process facts from /proc, either for one pid or for every numeric folder found there. Both
 * ways go through read_entry, which takes the owner from the folder and the rest from its stat
 * file. Nothing is locked, so a list is no snapshot of a single moment.
 */
#include "platform/process_table.hpp"

#include "platform/unique_fd.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace lv::platform {

namespace {

// `folder` names the process's folder, relative to `proc_fd`.
std::optional<ProcessEntry> read_entry(int proc_fd, const char* folder_name, pid_t pid)
{
    // Holding the folder open ties the owner and the stat file to one process, even if the pid is
    // reused meanwhile.
    UniqueFd folder(::openat(proc_fd, folder_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return std::nullopt;
    // The folder belongs to the process's owner.
    struct stat info { };
    if (::fstat(folder.get(), &info) != 0) return std::nullopt;
    UniqueFd stat_file(::openat(folder.get(), "stat", O_RDONLY | O_CLOEXEC));
    if (!stat_file) return std::nullopt;
    char text[1024];
    ssize_t length;
    do
        length = ::read(stat_file.get(), text, sizeof text - 1);
    while (length < 0 && errno == EINTR);
    if (length <= 0) return std::nullopt;
    text[length] = '\0';
    // "pid (comm) state ppid pgrp session ..."; comm may hold spaces and parentheses.
    char* close = std::strrchr(text, ')');
    // For "7 (a) b) S 1 7 7" the last parenthesis is the one before " S", so the name cannot shift
    // the fields after it.
    if (!close) return std::nullopt;
    ProcessEntry entry;
    entry.pid = pid;
    entry.owner = info.st_uid;
    int parent = 0, group = 0, session = 0;
    if (std::sscanf(close + 1, " %c %d %d %d", &entry.state, &parent, &group, &session) != 4) return std::nullopt;
    entry.parent = parent;
    entry.group = group;
    entry.session = session;
    return entry;
}

} // namespace

std::optional<ProcessEntry> read_process(pid_t pid)
{
    char folder[32];
    std::snprintf(folder, sizeof folder, "/proc/%d", static_cast<int>(pid));
    return read_entry(AT_FDCWD, folder, pid);
}

std::vector<ProcessEntry> list_processes()
{
    std::vector<ProcessEntry> entries;
    UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc) return entries;
    // closedir closes the descriptor given to fdopendir, so it gets a duplicate; `proc` stays open
    // for the lookups in the loop.
    DIR* listing = ::fdopendir(::dup(proc.get()));
    if (!listing) return entries;
    while (dirent* item = ::readdir(listing)) {
        char* end = nullptr;
        long pid = std::strtol(item->d_name, &end, 10);
        // Skips names that are not wholly a positive number, such as "self" or "meminfo".
        if (pid <= 0 || !end || *end != '\0') continue;
        // A process that ended since its name was listed gives no entry and is left out.
        if (auto entry = read_entry(proc.get(), item->d_name, static_cast<pid_t>(pid))) entries.push_back(*entry);
    }
    ::closedir(listing);
    return entries;
}

} // namespace lv::platform
