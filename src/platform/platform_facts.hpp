#pragma once
// What the model is told about the machine it works on: the operating system and the command shell.

#include <optional>
#include <string>

namespace lv::platform {

// The operating system's name as the kernel reports it, such as "Linux".
std::string platform_name();

// The shell run_command uses: Bash when the bash lookup found one, else PowerShell.
std::string command_shell_name(const std::optional<std::string>& bash_location);

} // namespace lv::platform
