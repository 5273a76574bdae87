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

// The first regular, executable file called `name` in the PATH folders; empty and relative
// entries are skipped, so the working folder is never searched.
std::optional<std::string> find_on_path(std::string_view name);

} // namespace lv::platform
