/*
 * Assembles the system prompt from its parts and renders the environment block that describes the
 * machine and the project. The two meet through the history: stored system rows are collected back
 * into the prompt after the fixed instruction. Gathering the facts is kept apart from formatting
 * them, so the block's text depends on nothing but the facts passed in.
 */
#include "agent/system_prompt.hpp"

#include "agent/model_messages.hpp"
#include "git/prompt_context.hpp"
#include "platform/platform_facts.hpp"

#include <cstdio>

namespace lv::agent {

namespace {

constexpr std::string_view prompt_separator = "\n\n";

} // namespace

std::string instruction_text(std::string_view platform)
{
    return "You are Lumavell, a coding assistant working in the user's project on their " + std::string(platform)
        + " computer. Use the tools to read, search, and change files and to run commands. Paths are relative to "
          "the project folder. Read a file before you edit it, and keep changes to what the user asked for. The "
          "user approves each file change and command. If they decline one, stop and wait for their instructions. "
          "Commands have no interactive input, so avoid ones that prompt or open an editor. When you finish, say "
          "briefly what you changed.";
}

std::optional<std::string> build_system_prompt(
    const std::vector<db::Message>& history, bool tools_on, const std::optional<std::string>& skills_section)
{
    std::vector<std::string> parts;
    if (tools_on) {
        parts.push_back(instruction_text(platform::platform_name()));
        for (auto& text : collect_system_messages(history))
            parts.push_back(std::move(text));
    }
    // A section that is present but empty still counts as a part, so with tools off the result is
    // then an empty string, not nullopt.
    if (skills_section) parts.push_back(*skills_section);
    if (parts.empty()) return std::nullopt;
    std::string prompt = parts.front();
    // The separator goes before each part after the first: A, B and C become A, blank line, B,
    // blank line, C, with nothing trailing.
    for (std::size_t i = 1; i < parts.size(); ++i)
        prompt.append(prompt_separator).append(parts[i]);
    return prompt;
}

std::string project_folder_line(std::string_view path)
{
    // The line feed belongs to the line. With it, a search for the folder /work/app does not match
    // a block written for /work/app2.
    return "Project folder: " + std::string(path) + "\n";
}

std::string utc_date_text(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // Rounding down gives the day the time falls in, so 23:59:59 still yields the same date. The
    // next line raises days before the epoch to 1970-01-01.
    auto days = floor<std::chrono::days>(time);
    if (days < sys_days {}) days = sys_days {};
    year_month_day date { days };
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::string environment_block_text(const EnvironmentFacts& facts)
{
    std::string block = "<environment>\n";
    block += project_folder_line(facts.project_path);
    block += "Platform: " + facts.platform + "\n";
    block += "Shell for run_command: " + facts.shell + "\n";
    block += "Date: " + facts.date + "\n";
    block += "</environment>";
    // No line feed is added after the summary, so the closing tag gets its own line when the
    // summary ends with one.
    if (facts.git_summary) block += "\n<git>\n" + *facts.git_summary + "</git>";
    return block;
}

std::string build_environment_block(const workspace::OpenProject& project, const std::optional<std::string>& git_bash)
{
    EnvironmentFacts facts;
    facts.project_path = project.path;
    facts.platform = platform::platform_name();
    facts.shell = platform::command_shell_name(git_bash);
    // The date is in UTC and can differ from the user's: at 20:00 in UTC-5 it already names the
    // next day.
    facts.date = utc_date_text(std::chrono::system_clock::now());
    if (auto summary = git::git_prompt_context(project)) facts.git_summary = std::move(*summary);
    return environment_block_text(facts);
}

} // namespace lv::agent
