/*
 * Connects the project and project file commands to the ipc layer. The bodies read their arguments
 * in order, make one ipc call and turn its result into JSON. Failures leave through TRY, so the
 * ipc call is made only when all arguments could be read. The two commands that return a project
 * may also succeed without one, and then answer null.
 */
#include "app/command_areas.hpp"
#include "ipc/project.hpp"
#include "util/try.hpp"

namespace lv::app {

namespace {

using workspace::EntryKind;

RecordJson project_or_null(const std::optional<db::Project>& project)
{
    return project ? db::to_json(*project) : RecordJson(nullptr);
}

// Only the two kinds a new entry can have; "unsupported" is no argument value.
std::expected<EntryKind, std::string> decode_entry_kind(const Json& value)
{
    if (!value.is_string()) return std::unexpected(describe_mismatch(value, "`file` or `directory`"));
    // get_ref borrows the string from value without copying and throws on another type, so the
    // is_string check has to come first.
    const auto& text = value.get_ref<const std::string&>();
    if (text == "file") return EntryKind::File;
    if (text == "directory") return EntryKind::Directory;
    // A value of "unsupported" ends up here like any other unknown word, and the reason quotes it
    // back.
    return std::unexpected("unknown variant `" + text + "`, expected `file` or `directory`");
}

CommandOutcome add_project(CommandContext& c)
{
    // The window comes from the call itself and not from the arguments, so there is no key to
    // read.
    auto project = TRY(ipc::add_project(c.state, c.app, c.call.window));
    return project_or_null(project);
}

CommandOutcome choose_project(CommandContext& c)
{
    auto project = TRY(ipc::choose_project(c.state, c.app, c.call.window));
    return project_or_null(project);
}

CommandOutcome list_project_directory(CommandContext& c)
{
    auto project_id = TRY(c.args.string("projectId"));
    auto path = TRY(c.args.string("path"));
    auto entries = TRY(ipc::list_project_directory(c.state, project_id, path));
    // An empty directory answers [] because the value starts as an array.
    RecordJson answer = RecordJson::array();
    for (const auto& entry : entries)
        answer.push_back(workspace::to_json(entry));
    return answer;
}

CommandOutcome read_project_file(CommandContext& c)
{
    auto project_id = TRY(c.args.string("projectId"));
    auto path = TRY(c.args.string("path"));
    auto content = TRY(ipc::read_project_file(c.state, project_id, path));
    return workspace::to_json(content);
}

CommandOutcome save_project_file(CommandContext& c)
{
    auto project_id = TRY(c.args.string("projectId"));
    auto path = TRY(c.args.string("path"));
    auto content = TRY(c.args.string("content"));
    // The revision is required like the content: a save without one is rejected before anything is
    // written.
    auto revision = TRY(c.args.string("revision"));
    auto saved = TRY(ipc::save_project_file(c.state, project_id, path, content, revision));
    return workspace::to_json(saved);
}

CommandOutcome create_project_entry(CommandContext& c)
{
    auto project_id = TRY(c.args.string("projectId"));
    auto directory = TRY(c.args.string("directory"));
    auto name = TRY(c.args.string("name"));
    // Any kind but "file" or "directory" stops the command here, before an entry is created.
    auto kind = TRY(c.args.record<EntryKind>("kind", decode_entry_kind));
    auto entry = TRY(ipc::create_project_entry(c.state, project_id, directory, name, kind));
    return workspace::to_json(entry);
}

// Each name must be paired with its own body by hand; the bodies share one signature, so the
// compiler would accept a mix-up.
constexpr CommandSpec commands[] = {
    { "add_project", Runs::TaskBlocking, add_project },
    { "choose_project", Runs::TaskBlocking, choose_project },
    { "list_project_directory", Runs::TaskBlocking, list_project_directory },
    { "read_project_file", Runs::TaskBlocking, read_project_file },
    { "save_project_file", Runs::TaskBlocking, save_project_file },
    { "create_project_entry", Runs::TaskBlocking, create_project_entry },
};

} // namespace

std::span<const CommandSpec> project_commands()
{
    // Returns a view of the static table, not a copy, so callers need not keep anything alive.
    return commands;
}

} // namespace lv::app
