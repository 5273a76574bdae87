#include "terminal/terminal_shells.hpp"

#include "platform/shell_lookup.hpp"

namespace lv::terminal {

namespace {

constexpr std::string_view power_shell_id = "powerShell";
constexpr std::string_view git_bash_id = "gitBash";
// The id stays "gitBash" for the page; here it runs the system's own bash.
constexpr const char* git_bash_name = "Bash";
constexpr const char* git_bash_missing_message
    = "Git Bash is not installed. Install Git from https://git-scm.com/downloads, then try again.";
// Found by name at start-up when pwsh is not on PATH now; that open then fails to start.
constexpr const char* power_shell_program = "pwsh";

} // namespace

std::string_view shell_id(Shell shell)
{
    return shell == Shell::PowerShell ? power_shell_id : git_bash_id;
}

std::optional<Shell> parse_shell(std::string_view id)
{
    if (id == power_shell_id) return Shell::PowerShell;
    if (id == git_bash_id) return Shell::GitBash;
    return std::nullopt;
}

RecordJson to_json(const ShellOption& option)
{
    RecordJson json = RecordJson::object();
    json["id"] = shell_id(option.id);
    json["name"] = option.name;
    return json;
}

std::vector<ShellOption> list_shells()
{
    std::vector<ShellOption> shells;
    if (platform::find_powershell()) shells.push_back({ Shell::PowerShell, "PowerShell" });
    if (platform::find_git_bash()) shells.push_back({ Shell::GitBash, git_bash_name });
    return shells;
}

AppResult<ShellCommand> build_shell_command(Shell shell, const std::filesystem::path& folder)
{
    ShellCommand command;
    if (shell == Shell::PowerShell) {
        command.program = platform::find_powershell().value_or(power_shell_program);
        command.args = { "-NoLogo" };
    } else {
        auto bash = platform::find_git_bash();
        if (!bash) return std::unexpected(AppError::validation(git_bash_missing_message));
        command.program = *bash;
        command.args = { "--login", "-i" };
        // Keeps the login profile in the working folder instead of changing to the home folder.
        command.set_env.emplace_back("CHERE_INVOKING", "1");
    }
    command.set_env.emplace_back("TERM", "xterm-256color");
    command.set_env.emplace_back("COLORTERM", "truecolor");
    command.working_folder = folder.string();
    return command;
}

} // namespace lv::terminal
