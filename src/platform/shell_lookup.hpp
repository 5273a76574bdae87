#pragma once
// Where the shells the program starts are found.

#include <optional>
#include <string>
#include <string_view>

namespace lv::platform {

// Git Bash's bash: "bin/bash" beside a git found on PATH, or in the two folders above it; then
// under $ProgramFiles/Git and $LOCALAPPDATA/Programs/Git; then bash on PATH.
// Nothing is cached and no error is reported.
std::optional<std::string> find_git_bash();

// PowerShell: pwsh on PATH, or nullopt.
std::optional<std::string> find_powershell();

} // namespace lv::platform
