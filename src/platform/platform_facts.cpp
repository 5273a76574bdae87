/*
 * Supplies two display names, the system's from uname with a fixed fallback and the shell's from
 * whether a bash location was given.
 */
#include "platform/platform_facts.hpp"

#include <sys/utsname.h>

namespace lv::platform {

std::string platform_name()
{
    utsname names {};
    if (::uname(&names) == 0 && names.sysname[0] != '\0') return names.sysname;
    return "Linux";
}

std::string command_shell_name(const std::optional<std::string>& bash_location)
{
    return bash_location ? "Bash" : "PowerShell";
}

} // namespace lv::platform
