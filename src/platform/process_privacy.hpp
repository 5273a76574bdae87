#pragma once
// Keeps a secret this process holds out of what the system shows of it to other processes.

#include <optional>
#include <string>
#include <string_view>

namespace lv::platform {

// Takes the variable out of the environment: every entry of that name leaves the variable table
// and its bytes are wiped where they lie, also in the start-up block that /proc/<pid>/environ
// shows. Returns the value getenv gave, none when the variable was not set. Only while no other
// thread runs, as for any change of the environment.
std::optional<std::string> withdraw_environment_variable(std::string_view name);

// Marks the process as not dumpable: no core file is written, and no other process of the user
// may trace it or open its memory, environment or descriptors under /proc. The process itself
// keeps access to /proc/self; a program it starts is dumpable again after its exec.
void make_process_undumpable();

} // namespace lv::platform
