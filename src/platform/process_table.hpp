#pragma once
// The process table as /proc shows it: each process's parent, group, session, state and owner.

#include <optional>
#include <sys/types.h>
#include <vector>

namespace lv::platform {

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    char state = '?'; // 'Z' for a zombie, 'X' for a dead process not yet gone
    uid_t owner = 0;
};

// The entry of one process; nullopt once it is gone (or its entry cannot be read).
std::optional<ProcessEntry> read_process(pid_t pid);

// Every process that could be read, in /proc's order.
std::vector<ProcessEntry> list_processes();

} // namespace lv::platform
