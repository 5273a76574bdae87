#pragma once
// Skill files ("SKILL.md"): an optional front-matter header with a name and a description, then
// the instructions. Free of <expected> so that it can be fuzzed.

#include <filesystem>
#include <string>
#include <string_view>

namespace lv::agent::tools {

inline constexpr std::size_t max_draft_name_chars = 64;
inline constexpr std::size_t max_draft_description_chars = 300;

struct SkillDraft {
    std::string name; // reduced to lowercase ASCII letters, digits and single dashes; may be empty
    std::string description;
    std::string instructions;
    bool operator==(const SkillDraft&) const = default;
};

// Reads a skill file's text; never fails. Without a name in the header the fallback is used.
SkillDraft parse_skill_markdown(std::string_view text, std::string_view fallback_name);

// A name lower-cased, every character but ASCII letters and digits made "-", runs of "-" joined
// and stripped at both ends, then cut to 64 characters.
std::string skill_name_slug(std::string_view name);

// The file's stem, or for a file called "skill" (any case, any extension) its folder's name.
std::string skill_name_from_path(const std::filesystem::path& file);

} // namespace lv::agent::tools
