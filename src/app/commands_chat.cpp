/*
 * Connects the names of the chat commands to the bodies that carry them out. A body reads the
 * arguments it needs, calls the ipc layer, or the database directly for permission rules, and
 * turns the result into JSON. TRY and TRY_VOID leave the body at the first failure, so a later
 * step can count on the earlier ones. Commands with nothing to return answer null.
 */
#include "app/command_areas.hpp"
#include "db/permission_rules.hpp"
#include "ipc/chat.hpp"
#include "state/app_state.hpp"
#include "util/try.hpp"

namespace lv::app {

namespace {

CommandOutcome workspace_snapshot(CommandContext& c)
{
    return TRY(ipc::workspace_snapshot(c.state));
}

CommandOutcome search_conversations(CommandContext& c)
{
    auto query = TRY(c.args.string("query"));
    // Starting from an array makes a search without matches answer [] and not null.
    RecordJson ids = RecordJson::array();
    for (auto& id : TRY(ipc::search_conversations(c.state, query)))
        ids.push_back(std::move(id));
    return ids;
}

CommandOutcome create_conversation(CommandContext& c)
{
    // A missing or null projectId is passed on as no project; a value of another type is rejected.
    auto project_id = TRY(c.args.optional_string("projectId"));
    return to_json(TRY(ipc::create_conversation(c.state, c.app, project_id)));
}

CommandOutcome rename_conversation(CommandContext& c)
{
    auto id = TRY(c.args.string("id"));
    auto title = TRY(c.args.string("title"));
    return to_json(TRY(ipc::rename_conversation(c.state, c.app, id, title)));
}

CommandOutcome move_conversation(CommandContext& c)
{
    auto id = TRY(c.args.string("id"));
    // As in create_conversation, null is a valid value here and stands for no project.
    auto project_id = TRY(c.args.optional_string("projectId"));
    TRY_VOID(ipc::move_conversation(c.state, c.app, id, project_id));
    return nullptr;
}

CommandOutcome set_conversation_pinned(CommandContext& c)
{
    auto id = TRY(c.args.string("id"));
    // Both arguments are read before the call, so a bad pinned value is rejected with the
    // conversation untouched.
    auto pinned = TRY(c.args.boolean("pinned"));
    TRY_VOID(ipc::set_conversation_pinned(c.state, c.app, id, pinned));
    return nullptr;
}

CommandOutcome delete_conversation(CommandContext& c)
{
    auto id = TRY(c.args.string("id"));
    TRY_VOID(ipc::delete_conversation(c.state, c.app, id));
    return nullptr;
}

CommandOutcome list_messages(CommandContext& c)
{
    auto conversation_id = TRY(c.args.string("conversationId"));
    return to_json(TRY(ipc::list_messages(c.state, conversation_id)));
}

CommandOutcome set_theme(CommandContext& c)
{
    auto theme = TRY(c.args.string("theme"));
    TRY_VOID(ipc::set_theme(c.state, c.app, theme));
    return nullptr;
}

// The two rule commands take the db lock here, around the one statement each.
CommandOutcome list_permission_rules(CommandContext& c)
{
    auto db = TRY(lock_database(c.state));
    auto rules = TRY(db::db_list_permission_rules(*db));
    // The rules are already held in a local list, so the lock can go before the JSON is built and
    // others need not wait for that.
    db.release();
    RecordJson json = RecordJson::array();
    for (const auto& rule : rules)
        json.push_back(to_json(rule));
    return json;
}

CommandOutcome delete_permission_rule(CommandContext& c)
{
    // Decoding comes before locking, so a malformed rule is rejected without taking the database
    // lock.
    auto rule = TRY(c.args.record<db::PermissionRule>("rule", db::permission_rule_from_json));
    auto db = TRY(lock_database(c.state));
    // Project, tool and pattern together pick out the rule; no separate id is used.
    TRY_VOID(db::db_delete_permission_rule(*db, rule.project_id, rule.tool, rule.pattern));
    return nullptr;
}

// The bodies have internal linkage, so this table is their only way out of the file: a new command
// needs a row here.
constexpr CommandSpec commands[] = {
    // Off the main thread: with thousands of conversations it takes long enough to stall the window.
    { "workspace_snapshot", Runs::Task, workspace_snapshot },
    { "search_conversations", Runs::MainThread, search_conversations },
    { "create_conversation", Runs::MainThread, create_conversation },
    { "rename_conversation", Runs::MainThread, rename_conversation },
    { "move_conversation", Runs::MainThread, move_conversation },
    { "set_conversation_pinned", Runs::MainThread, set_conversation_pinned },
    { "delete_conversation", Runs::MainThread, delete_conversation },
    { "list_messages", Runs::MainThread, list_messages },
    { "set_theme", Runs::MainThread, set_theme },
    { "list_permission_rules", Runs::MainThread, list_permission_rules },
    { "delete_permission_rule", Runs::MainThread, delete_permission_rule },
};

} // namespace

std::span<const CommandSpec> chat_commands()
{
    // The table has static storage, so the span stays valid for the whole run.
    return commands;
}

} // namespace lv::app
