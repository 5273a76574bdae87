/*
 * Reads, checks, saves, deletes, switches and imports skills, and writes an audit row in the same
 * transaction as each change. Input passes through validate_skill, and the trimmed copy it returns
 * is what gets stored. Saving and switching on first work out, on a loaded copy of all skills,
 * what the always-on instructions would add up to, and refuse a total over the budget. Imported
 * skills start switched off and skip that check. The loaded copy is read before the transaction
 * opens, so no other write may come in between.
 */
#include "db/skills.hpp"

#include "db/audit_log.hpp"
#include "util/try.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

#include <algorithm>
#include <set>

namespace lv::db {

namespace {

// skill_from_row reads these columns by position, 0 to 5, so the two must change together.
constexpr std::string_view list_statement
    = "SELECT id, name, description, instructions, always_on, updated_at FROM skills ORDER BY name";
constexpr std::string_view name_owner_statement = "SELECT id FROM skills WHERE name = ?1";
// always_on is left to the column's default 0, so a new or imported skill starts switched off.
constexpr std::string_view insert_statement
    = "INSERT INTO skills(id, name, description, instructions) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view update_statement
    = "UPDATE skills SET name = ?1, description = ?2, instructions = ?3, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', "
      "'now') WHERE id = ?4";
constexpr std::string_view delete_statement = "DELETE FROM skills WHERE id = ?1";
// updated_at is not set, so switching a skill does not count as editing it.
constexpr std::string_view switch_statement = "UPDATE skills SET always_on = ?1 WHERE id = ?2";

AppResult<Skill> skill_from_row(const Statement& row)
{
    Skill skill;
    skill.id = TRY(row.text(0));
    skill.name = TRY(row.text(1));
    skill.description = TRY(row.text(2));
    skill.instructions = TRY(row.text(3));
    skill.always_on = TRY(row.integer(4)) != 0;
    skill.updated_at = TRY(row.text(5));
    return skill;
}

// Mirrors the name CHECK of the skills table, so that a bad name gets its own message instead of a
// constraint error. Only ASCII passes, so bytes and characters are the same count.
bool is_skill_name(std::string_view name)
{
    if (name.empty() || name.size() > max_skill_name_bytes) return false;
    return std::all_of(
        name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

AppError budget_exceeded()
{
    return AppError::validation(std::string(always_on_budget_message));
}

AppResult<void> run_with_id(Connection& connection, std::string_view sql, std::string_view id)
{
    auto statement = TRY(connection.prepare(sql));
    statement.bind(1, id);
    return statement.run();
}

// An empty optional means the name is free, while an error means the query failed. Names are
// unique, so one step is enough.
AppResult<std::optional<std::string>> name_owner(Connection& connection, std::string_view name)
{
    auto statement = TRY(connection.prepare(name_owner_statement));
    statement.bind(1, name);
    if (!TRY(statement.step())) return std::optional<std::string>();
    return std::optional<std::string>(TRY(statement.text(0)));
}

AppResult<void> insert_skill(Connection& connection, std::string_view id, const SkillInput& skill)
{
    auto statement = TRY(connection.prepare(insert_statement));
    statement.bind_all(id, skill.name, skill.description, skill.instructions);
    return statement.run();
}

} // namespace

RecordJson to_json(const Skill& skill)
{
    RecordJson out = RecordJson::object();
    out["id"] = skill.id;
    out["name"] = skill.name;
    out["description"] = skill.description;
    out["instructions"] = skill.instructions;
    out["alwaysOn"] = skill.always_on;
    out["updatedAt"] = skill.updated_at;
    return out;
}

RecordJson to_json(const SkillInput& input)
{
    RecordJson out = RecordJson::object();
    // A skill not stored yet has its id written as null, so the member is present either way.
    out["id"] = input.id ? RecordJson(*input.id) : RecordJson(nullptr);
    out["name"] = input.name;
    out["description"] = input.description;
    out["instructions"] = input.instructions;
    return out;
}

AppResult<std::vector<Skill>> load_skills(Connection& connection)
{
    auto statement = TRY(connection.prepare(list_statement));
    std::vector<Skill> skills;
    while (TRY(statement.step()))
        skills.push_back(TRY(skill_from_row(statement)));
    return skills;
}

// Works on a copy and stops at the first fault, in the order name, description, instructions. Case
// is not changed: " verify " becomes "verify", but "Verify" is refused.
AppResult<SkillInput> validate_skill(const SkillInput& input)
{
    SkillInput valid;
    valid.id = input.id;
    valid.name = std::string(trim_unicode(input.name));
    if (!is_skill_name(valid.name)) return std::unexpected(AppError::validation(std::string(skill_name_message)));
    valid.description = std::string(trim_unicode(input.description));
    // The limit is in characters, so the text must be valid UTF-8 before it can be counted. An
    // empty description is allowed.
    if (!is_valid_utf8(valid.description) || count_scalars(valid.description) > max_skill_description_chars)
        return std::unexpected(AppError::validation(std::string(skill_description_message)));
    valid.instructions = std::string(trim_unicode(input.instructions));
    // Invalid UTF-8 gets length 0 and so falls under the same error as empty instructions.
    std::size_t length = is_valid_utf8(valid.instructions) ? count_scalars(valid.instructions) : 0;
    if (length < 1 || length > max_skill_instructions_chars)
        return std::unexpected(AppError::validation(std::string(skill_instructions_message)));
    return valid;
}

// Counts bytes, unlike the character limits in validate_skill: an "é" adds 2 here and 1 there.
std::size_t always_on_total(const std::vector<Skill>& skills)
{
    std::size_t total = 0;
    for (const auto& skill : skills)
        if (skill.always_on) total += skill.instructions.size();
    return total;
}

AppResult<Skill> store_skill(Connection& connection, const SkillInput& input)
{
    SkillInput skill = TRY(validate_skill(input));
    auto skills = TRY(load_skills(connection));
    // Puts the new instructions into the loaded copy, so the total is the one that would hold
    // after saving; they count only if that skill is switched on. An unknown id changes nothing
    // here and is caught after the UPDATE.
    if (skill.id)
        for (auto& stored : skills)
            if (stored.id == *skill.id) stored.instructions = skill.instructions;
    if (always_on_total(skills) > always_on_budget_bytes) return std::unexpected(budget_exceeded());

    auto transaction = TRY(connection.begin());
    auto owner = TRY(name_owner(connection, skill.name));
    // A skill may keep its own name; only another skill's name is refused. Without this test the
    // UNIQUE column would fail the write with a plain database error.
    if (owner && (!skill.id || *owner != *skill.id))
        return std::unexpected(
            AppError::validation("You already have a skill named " + skill.name + ". Pick another name."));
    std::string id;
    if (!skill.id) {
        id = new_uuid();
        TRY_VOID(insert_skill(connection, id, skill));
    } else {
        id = *skill.id;
        auto update = TRY(connection.prepare(update_statement));
        update.bind_all(skill.name, skill.description, skill.instructions, id);
        TRY_VOID(update.run());
        // No changed row means the id is not stored. Returning before the commit leaves no audit
        // row for it.
        if (connection.changes() == 0) return std::unexpected(AppError::validation(std::string(skill_gone_message)));
    }
    TRY_VOID(write_audit(connection, "user", "skill.save", id, "success"));
    TRY_VOID(transaction.commit());

    // Read again because updated_at is set by the database and the input does not carry always_on.
    for (auto& stored : TRY(load_skills(connection)))
        if (stored.id == id) return std::move(stored);
    return std::unexpected(AppError::state_unavailable());
}

AppResult<void> remove_skill(Connection& connection, std::string_view id)
{
    auto transaction = TRY(connection.begin());
    TRY_VOID(run_with_id(connection, delete_statement, id));
    // Tested before the audit row is written, since that insert would change the count.
    if (connection.changes() == 0) return std::unexpected(AppError::validation(std::string(skill_gone_message)));
    TRY_VOID(write_audit(connection, "user", "skill.delete", id, "success"));
    return transaction.commit();
}

AppResult<void> store_skill_always_on(Connection& connection, std::string_view id, bool always_on)
{
    auto skills = TRY(load_skills(connection));
    auto found = std::find_if(skills.begin(), skills.end(), [&](const Skill& skill) { return skill.id == id; });
    if (found == skills.end()) return std::unexpected(AppError::validation(std::string(skill_gone_message)));
    // Changes only the loaded copy, to work out the new total; the UPDATE below changes the row. A
    // total equal to the budget still passes.
    found->always_on = always_on;
    // Turning a skill off only ever lowers the total, so it stays possible even when a total
    // stored by an older build is over the budget.
    if (always_on && always_on_total(skills) > always_on_budget_bytes) return std::unexpected(budget_exceeded());

    auto transaction = TRY(connection.begin());
    auto update = TRY(connection.prepare(switch_statement));
    update.bind(1, static_cast<std::int64_t>(always_on ? 1 : 0));
    update.bind(2, id);
    TRY_VOID(update.run());
    TRY_VOID(write_audit(connection, "user", "skill.toggle", id, "success"));
    return transaction.commit();
}

AppResult<std::size_t> insert_imported_skills(Connection& connection, const std::vector<SkillInput>& inputs)
{
    // Holds the stored names and grows with each input, so a name used twice within one import is
    // refused like one already stored.
    std::set<std::string> names;
    for (const auto& stored : TRY(load_skills(connection)))
        names.insert(stored.name);
    std::vector<SkillInput> valid;
    valid.reserve(inputs.size());
    for (const auto& input : inputs) {
        // All inputs are checked before the first write, so one bad skill stops the whole import.
        SkillInput skill = TRY(validate_skill(input));
        if (!names.insert(skill.name).second)
            return std::unexpected(
                AppError::validation("You already have a skill named " + skill.name + ". Rename it before importing."));
        valid.push_back(std::move(skill));
    }
    if (valid.empty()) return 0;

    auto transaction = TRY(connection.begin());
    for (const auto& skill : valid) {
        // An id carried by the input is ignored; imports add new skills and never overwrite stored
        // ones.
        std::string id = new_uuid();
        TRY_VOID(insert_skill(connection, id, skill));
        TRY_VOID(write_audit(connection, "user", "skill.import", id, "success"));
    }
    TRY_VOID(transaction.commit());
    return valid.size();
}

} // namespace lv::db
