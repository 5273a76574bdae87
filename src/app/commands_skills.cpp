/*
 * Serves the page's calls about skills: listing, saving, deleting, switching always-on, importing,
 * parsing text and scanning a source. The decoders at the top check the JSON shape of a skill
 * before any `ipc` function sees it, and the bodies turn what `ipc` returns back into JSON, record
 * by record where it is a list. Bodies that only change something answer null on success. The
 * table at the end is what the dispatcher collects.
 */
#include "app/command_areas.hpp"
#include "ipc/skills.hpp"
#include "state/app_state.hpp"
#include "util/try.hpp"

namespace lv::app {

namespace {

// A SkillInput: "id" may be missing or null; other keys (alwaysOn, updatedAt) are ignored.
std::expected<db::SkillInput, std::string> decode_skill_input(const Json& value)
{
    if (!value.is_object()) return std::unexpected(describe_mismatch(value, "struct SkillInput"));
    db::SkillInput input;
    // A missing or null id leaves `input.id` as it was constructed. An id of any other type than
    // string is an error and is not treated as missing.
    if (auto id = value.find("id"); id != value.end() && !id->is_null()) {
        if (!id->is_string()) return std::unexpected(describe_mismatch(*id, "a string"));
        input.id = id->get<std::string>();
    }
    // These three are required. The first one that fails, in this order, gives the error, and
    // nothing is moved into the input until all three have been read.
    auto name = string_member(value, "name");
    if (!name) return std::unexpected(name.error());
    auto description = string_member(value, "description");
    if (!description) return std::unexpected(description.error());
    auto instructions = string_member(value, "instructions");
    if (!instructions) return std::unexpected(instructions.error());
    input.name = std::move(*name);
    input.description = std::move(*description);
    input.instructions = std::move(*instructions);
    return input;
}

std::expected<std::vector<db::SkillInput>, std::string> decode_skill_inputs(const Json& value)
{
    if (!value.is_array()) return std::unexpected(describe_mismatch(value, "a sequence"));
    std::vector<db::SkillInput> inputs;
    // One bad element fails the whole list, so `import_skills` below is not started with only part
    // of what the page sent. An empty array is accepted and gives an empty list.
    for (const auto& element : value) {
        auto input = decode_skill_input(element);
        if (!input) return std::unexpected(input.error());
        inputs.push_back(std::move(*input));
    }
    return inputs;
}

CommandOutcome list_skills(CommandContext& c)
{
    RecordJson out = RecordJson::array();
    for (const auto& skill : TRY(ipc::list_skills(c.state)))
        out.push_back(db::to_json(skill));
    return out;
}

CommandOutcome save_skill(CommandContext& c)
{
    auto skill = TRY(c.args.record<db::SkillInput>("skill", decode_skill_input));
    return db::to_json(TRY(ipc::save_skill(c.state, skill)));
}

CommandOutcome delete_skill(CommandContext& c)
{
    auto id = TRY(c.args.string("id"));
    TRY_VOID(ipc::delete_skill(c.state, id));
    return nullptr;
}

CommandOutcome set_skill_always_on(CommandContext& c)
{
    auto id = TRY(c.args.string("id"));
    auto always_on = TRY(c.args.boolean("alwaysOn"));
    TRY_VOID(ipc::set_skill_always_on(c.state, id, always_on));
    return nullptr;
}

CommandOutcome import_skills(CommandContext& c)
{
    auto skills = TRY(c.args.record<std::vector<db::SkillInput>>("skills", decode_skill_inputs));
    return RecordJson(TRY(ipc::import_skills(c.state, skills)));
}

CommandOutcome parse_skill_text(CommandContext& c)
{
    auto text = TRY(c.args.string("text"));
    return db::to_json(ipc::parse_skill_text(text));
}

CommandOutcome skill_sources(CommandContext&)
{
    RecordJson out = RecordJson::array();
    for (const auto& source : ipc::skill_sources())
        out.push_back(ipc::to_json(source));
    return out;
}

CommandOutcome scan_skills(CommandContext& c)
{
    auto source = TRY(c.args.string("source"));
    auto scanned = TRY(ipc::scan_skills(c.state, c.app, source, c.call.window));
    // A scan can succeed and still hold no result. That is answered with null, which the page can
    // tell from an empty array, the answer for a result without entries.
    if (!scanned) return nullptr;
    RecordJson out = RecordJson::array();
    for (const auto& entry : *scanned)
        out.push_back(ipc::to_json(entry));
    return out;
}

// Main-thread bodies are answered before the dispatcher returns, so a slow one holds up that
// thread. `scan_skills` is marked as blocking and runs on the task pool instead.
constexpr CommandSpec commands[] = {
    { "list_skills", Runs::MainThread, list_skills },
    { "save_skill", Runs::MainThread, save_skill },
    { "delete_skill", Runs::MainThread, delete_skill },
    { "set_skill_always_on", Runs::MainThread, set_skill_always_on },
    { "import_skills", Runs::MainThread, import_skills },
    { "parse_skill_text", Runs::MainThread, parse_skill_text },
    { "skill_sources", Runs::MainThread, skill_sources },
    { "scan_skills", Runs::TaskBlocking, scan_skills },
};

} // namespace

std::span<const CommandSpec> skill_commands()
{
    return commands;
}

} // namespace lv::app
