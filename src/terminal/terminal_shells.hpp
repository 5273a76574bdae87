#pragma once
// The shells a terminal can run: which ones this machine offers, and the command that starts each.

#include "platform/pseudo_terminal.hpp"
#include "util/app_error.hpp"
#include "util/json.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::terminal {

// In this order.
enum class Shell {
    PowerShell,
    GitBash,
};

struct ShellOption {
    Shell id;
    std::string name;
};

// "powerShell" or "gitBash".
std::string_view shell_id(Shell shell);

// The Shell of an id; nullopt for any other text.
std::optional<Shell> parse_shell(std::string_view id);

// {"id", "name"}
RecordJson to_json(const ShellOption& option);

// The shells that can be opened here: PowerShell when pwsh is found, then Git Bash (shown as
// "Bash") when bash is. Looks again on every call.
std::vector<ShellOption> list_shells();

using ShellCommand = platform::PtyCommand;

// The command line and variables of `shell` started in `folder`; Validation when Git Bash is
// asked for and none is found.
AppResult<ShellCommand> build_shell_command(Shell shell, const std::filesystem::path& folder);

} // namespace lv::terminal
