#pragma once
// The system prompt of a reply and the environment block stored as a conversation's 'system' row.

#include "db/message_record.hpp"
#include "workspace/open_project.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::agent {

// The fixed instruction that opens the prompt when tools are on, naming the user's operating system.
std::string instruction_text(std::string_view platform);

// The instruction, then every stored 'system' row (tools on only), then the skills section; joined by a
// blank line. None when there is nothing to send.
std::optional<std::string> build_system_prompt(
    const std::vector<db::Message>& history, bool tools_on, const std::optional<std::string>& skills_section);

// The line the loop looks for to decide whether a stored block still describes the project's folder.
std::string project_folder_line(std::string_view path);

// "YYYY-MM-DD" of the time in UTC; a time before 1970 gives 1970-01-01.
std::string utc_date_text(std::chrono::system_clock::time_point time);

struct EnvironmentFacts {
    std::string project_path;
    std::string platform;
    std::string shell;
    std::string date;
    std::optional<std::string> git_summary;
};

// The block's lines, with the git summary appended when there is one.
std::string environment_block_text(const EnvironmentFacts& facts);

// The facts of this machine, today and the project's repository, as the block. A repository that
// cannot be read leaves its summary out.
std::string build_environment_block(const workspace::OpenProject& project, const std::optional<std::string>& git_bash);

} // namespace lv::agent
