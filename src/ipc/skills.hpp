#pragma once
// Bodies of the skills commands: the stored skills, skill files, the known skill folders and the
// scan behind an import. Store operations hold the db lock for their whole run; a scan holds it
// only while it loads the stored skills, never while a dialog is open or a file is read.

#include "db/skills.hpp"
#include "host/app_handle.hpp"
#include "util/app_error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {
struct AppState;
}

namespace lv::ipc {

inline constexpr std::size_t max_skill_files = 200;
inline constexpr std::size_t max_skill_file_bytes = 65536;
inline constexpr std::string_view unreadable_skill_message = "Could not read this file, or it is larger than 64 KB.";
inline constexpr std::string_view duplicate_skill_message = "You already have a skill with this name.";
inline constexpr std::string_view linked_skill_message
    = "This file is a link to another file. Skills are read only from real files.";

// One known skill folder that holds skill files.
struct SkillSource {
    std::string id; // "claude" or "codex"
    std::string label;
    std::size_t count = 0;
    bool operator==(const SkillSource&) const = default;
};

// One scanned file: the draft, where it came from and why it cannot be imported, if it cannot.
struct ScannedSkill {
    db::SkillInput draft;
    std::string source;
    std::optional<std::string> problem;
    bool operator==(const ScannedSkill&) const = default;
};

RecordJson to_json(const SkillSource& source); // {"id", "label", "count"}
RecordJson to_json(const ScannedSkill& scanned); // {"draft", "source", "problem"}

AppResult<std::vector<db::Skill>> list_skills(AppState& state);
AppResult<db::Skill> save_skill(AppState& state, const db::SkillInput& skill);
AppResult<void> delete_skill(AppState& state, std::string_view id);
AppResult<void> set_skill_always_on(AppState& state, std::string_view id, bool always_on);
AppResult<std::size_t> import_skills(AppState& state, const std::vector<db::SkillInput>& skills);

// A pasted skill file as a draft; an empty name when the text gives none.
db::SkillInput parse_skill_text(std::string_view text);
// The known folders, in order, that hold at least one skill file.
std::vector<SkillSource> skill_sources();
// "claude", "codex", "folder" or "files"; none when the user closes the dialog. Blocks: run it on the pool.
AppResult<std::optional<std::vector<ScannedSkill>>> scan_skills(
    AppState& state, host::AppHandle& app, std::string_view source, std::string_view window);

// ~/.claude/skills or ~/.codex/skills; none for another id or without a home folder.
std::optional<std::filesystem::path> skill_source_folder(std::string_view source);
// The folder's own SKILL.md first, then <entry>/SKILL.md of each entry in byte order, at most 200.
// Entries that link to folders are looked into; a SKILL.md that is itself a link, dangling or not,
// is listed so that the scan can tell why it is not read.
std::vector<std::filesystem::path> list_skill_files(const std::filesystem::path& folder);
// One ScannedSkill per candidate, in order, checked against the stored skills and each other. A
// candidate that is itself a link is never opened through it.
std::vector<ScannedSkill> scan_skill_files(
    const std::vector<std::filesystem::path>& candidates, const std::vector<db::Skill>& stored);

} // namespace lv::ipc
