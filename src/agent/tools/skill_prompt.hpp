#pragma once
// The skills part of a reply's system prompt: every always-on skill, and the one a message
// names by starting with "/name".

#include "db/skills.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lv::agent::tools {

// The word after a leading "/" (white space before the slash and after it skipped); none when the
// message does not start that way.
std::optional<std::string_view> selecting_word(std::string_view message);

// The section for the stored skills (in load_skills order) and the message that starts the reply,
// or none when no skill is selected. Names and instructions go in as stored.
std::optional<std::string> skill_prompt_section(std::span<const db::Skill> skills, std::string_view message);

} // namespace lv::agent::tools
