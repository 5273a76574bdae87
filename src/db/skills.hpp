#pragma once
// The skills table: the records the user interface sees, validation, the always-on budget and
// every statement on the table. load_skills is its one reader. The caller holds the db lock for
// the whole of each operation.

#include "db/sqlite.hpp"
#include "util/app_error.hpp"
#include "util/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::db {

inline constexpr std::size_t max_skill_name_bytes = 64;
inline constexpr std::size_t max_skill_description_chars = 300;
inline constexpr std::size_t max_skill_instructions_chars = 20000;
inline constexpr std::size_t always_on_budget_bytes = 60000;

inline constexpr std::string_view skill_name_message
    = "Use a skill name of up to 64 lowercase letters, numbers, and dashes, like verify-work.";
inline constexpr std::string_view skill_description_message = "Keep the description under 300 characters.";
inline constexpr std::string_view skill_instructions_message = "Write instructions between 1 and 20,000 characters.";
inline constexpr std::string_view always_on_budget_message
    = "Your always-on skills are too long to send with every message. Turn one off or shorten it.";
inline constexpr std::string_view skill_gone_message = "This skill no longer exists.";

// A stored skill as listed.
struct Skill {
    std::string id;
    std::string name;
    std::string description;
    std::string instructions;
    bool always_on = false;
    std::string updated_at;
    bool operator==(const Skill&) const = default;
};

// A skill as the user interface sends it, or a draft read from a skill file.
struct SkillInput {
    std::optional<std::string> id; // none for a new skill
    std::string name;
    std::string description;
    std::string instructions;
    bool operator==(const SkillInput&) const = default;
};

// {"id", "name", "description", "instructions", "alwaysOn", "updatedAt"}
RecordJson to_json(const Skill& skill);
// {"id" (null when none), "name", "description", "instructions"}
RecordJson to_json(const SkillInput& input);

// Every row, by name.
AppResult<std::vector<Skill>> load_skills(Connection& connection);

// The input with its three texts trimmed, or Validation with the first rule it breaks.
AppResult<SkillInput> validate_skill(const SkillInput& input);

// Sum of the UTF-8 bytes of the always-on skills' instructions.
std::size_t always_on_total(const std::vector<Skill>& skills);

// save_skill: inserts (no id) or updates the three texts; audited 'skill.save'.
AppResult<Skill> store_skill(Connection& connection, const SkillInput& input);
// delete_skill; audited 'skill.delete'.
AppResult<void> remove_skill(Connection& connection, std::string_view id);
// set_skill_always_on; audited 'skill.toggle', also when nothing changes. Switching off is always allowed.
AppResult<void> store_skill_always_on(Connection& connection, std::string_view id, bool always_on);
// import_skills: all inputs as new skills, switched off, each audited 'skill.import'; all or none.
AppResult<std::size_t> insert_imported_skills(Connection& connection, const std::vector<SkillInput>& inputs);

} // namespace lv::db
