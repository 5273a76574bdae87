/*
 * Decodes the arguments of the git commands, hands them to the ipc git layer and answers with
 * JSON. The decoders give a value or a plain reason, and ArgReader::record adds the key and the
 * command name to that reason. An action is picked by its "kind" member, and its other members are
 * read only when that kind needs them. Decoding finishes before the ipc call, so a malformed
 * argument never reaches it.
 */
#include "app/command_areas.hpp"
#include "git/action.hpp"
#include "git/diff.hpp"
#include "git/pull_request.hpp"
#include "ipc/git.hpp"
#include "util/try.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace lv::app {

// Reading the record arguments in the decoder's own words.
namespace {

using git::Action;
using git::DiffSide;
using git::PullRequest;
namespace action = git::action;

using Reason = std::unexpected<std::string>;

std::string quoted_name(std::string_view name)
{
    return "`" + std::string(name) + "`";
}

Reason missing_field(std::string_view field)
{
    return Reason("missing field " + quoted_name(field));
}

// One item of the wrong type rejects the whole list: ["a", 3] fails with "invalid type: integer
// `3`, expected a string". An empty array is accepted and gives an empty list.
std::expected<std::vector<std::string>, std::string> paths_field(const Json& object)
{
    auto found = object.find("paths");
    if (found == object.end()) return missing_field("paths");
    if (!found->is_array()) return Reason(describe_mismatch(*found, "a sequence"));
    std::vector<std::string> paths;
    paths.reserve(found->size());
    for (const auto& item : *found) {
        if (!item.is_string()) return Reason(describe_mismatch(item, "a string"));
        paths.push_back(item.get<std::string>());
    }
    return paths;
}

// Used only for the error text, so it must be kept in step by hand with the comparisons in
// action_from_json.
constexpr std::array action_kinds = { "init", "stage", "unstage", "discard", "commit", "fetch", "pull", "push",
    "switch", "createBranch", "addRemote" };

Reason unknown_kind(std::string_view kind)
{
    std::string reason = "unknown variant " + quoted_name(kind) + ", expected one of ";
    // The separator goes before every name but the first: for "merge" the text begins "unknown
    // variant `merge`, expected one of `init`, `stage`".
    for (std::size_t i = 0; i < action_kinds.size(); ++i)
        reason += (i ? ", " : "") + quoted_name(action_kinds[i]);
    return Reason(reason);
}

std::expected<Action, std::string> action_from_json(const Json& value)
{
    // The checks run from the outside in, object, then tag present, then tag a string, because
    // each relies on the one before.
    if (!value.is_object()) return Reason(describe_mismatch(value, "internally tagged enum Action"));
    auto tag = value.find("kind");
    if (tag == value.end()) return missing_field("kind");
    if (!tag->is_string()) return Reason(describe_mismatch(*tag, "variant identifier"));
    std::string kind = tag->get<std::string>();
    // Stage, unstage and discard differ only in the type they build, so the caller passes that
    // step as make. It runs only once the paths have been read, and it takes the list over by
    // move.
    auto with_paths = [&](auto make) -> std::expected<Action, std::string> {
        auto paths = paths_field(value);
        if (!paths) return Reason(paths.error());
        return Action(make(std::move(*paths)));
    };
    // The same idea for kinds with one text member, whose name varies: "message", "branch" or
    // "url". An empty string passes here.
    auto with_text = [&](std::string_view field, auto make) -> std::expected<Action, std::string> {
        auto text = string_member(value, field);
        if (!text) return Reason(text.error());
        return Action(make(std::move(*text)));
    };
    // Kinds are compared exactly, letter case included. Members a kind does not use are ignored,
    // so an "init" that also carries "paths" is still a plain init.
    if (kind == "init") return Action(action::Init {});
    if (kind == "stage") return with_paths([](auto paths) { return action::Stage { std::move(paths) }; });
    if (kind == "unstage") return with_paths([](auto paths) { return action::Unstage { std::move(paths) }; });
    if (kind == "discard") return with_paths([](auto paths) { return action::Discard { std::move(paths) }; });
    if (kind == "commit") return with_text("message", [](auto text) { return action::Commit { std::move(text) }; });
    if (kind == "fetch") return Action(action::Fetch {});
    if (kind == "pull") return Action(action::Pull {});
    if (kind == "push") return Action(action::Push {});
    if (kind == "switch") return with_text("branch", [](auto text) { return action::Switch { std::move(text) }; });
    if (kind == "createBranch")
        return with_text("branch", [](auto text) { return action::CreateBranch { std::move(text) }; });
    if (kind == "addRemote") return with_text("url", [](auto text) { return action::AddRemote { std::move(text) }; });
    return unknown_kind(kind);
}

std::expected<DiffSide, std::string> diff_side_from_json(const Json& value)
{
    if (!value.is_string()) return Reason(describe_mismatch(value, "enum DiffSide"));
    std::string side = value.get<std::string>();
    if (side == "staged") return DiffSide::Staged;
    if (side == "unstaged") return DiffSide::Unstaged;
    // Case matters here too: "Staged" fails with "unknown variant `Staged`, expected `staged` or
    // `unstaged`".
    return Reason("unknown variant " + quoted_name(side) + ", expected `staged` or `unstaged`");
}

std::expected<PullRequest, std::string> pull_request_from_json(const Json& value)
{
    if (!value.is_object()) return Reason(describe_mismatch(value, "struct PullRequest"));
    PullRequest request;
    // Title is read before body, so when both are missing the reason names only `title`.
    auto title = string_member(value, "title");
    if (!title) return Reason(title.error());
    request.title = std::move(*title);
    auto body = string_member(value, "body");
    if (!body) return Reason(body.error());
    request.body = std::move(*body);
    // An absent or null base leaves the field as PullRequest sets it by default; any other value
    // that is not a string is an error.
    if (auto base = value.find("base"); base != value.end() && !base->is_null()) {
        if (!base->is_string()) return Reason(describe_mismatch(*base, "a string"));
        request.base = base->get<std::string>();
    }
    return request;
}

CommandOutcome git_snapshot(CommandContext& c)
{
    auto project_id = TRY(c.args.string("projectId"));
    // The status is the answer of this command and of git_run alike, so a caller can handle both
    // replies the same way.
    auto status = TRY(ipc::git_snapshot_task(c.state, project_id));
    return git::to_json(status);
}

CommandOutcome git_run(CommandContext& c)
{
    auto project_id = TRY(c.args.string("projectId"));
    // The template argument has to be spelled out, since T cannot be deduced from a plain function
    // pointer passed for the std::function parameter.
    auto action = TRY(c.args.record<Action>("action", action_from_json));
    auto status = TRY(ipc::git_run_task(c.state, project_id, action));
    return git::to_json(status);
}

CommandOutcome git_diff(CommandContext& c)
{
    auto project_id = TRY(c.args.string("projectId"));
    auto path = TRY(c.args.string("path"));
    // Arguments are checked in the order they are read, so a bad path is reported before a bad
    // side.
    auto side = TRY(c.args.record<DiffSide>("side", diff_side_from_json));
    auto diff = TRY(ipc::git_diff_task(c.state, project_id, path, side));
    return git::to_json(diff);
}

CommandOutcome git_pull_request(CommandContext& c)
{
    auto project_id = TRY(c.args.string("projectId"));
    auto request = TRY(c.args.record<PullRequest>("request", pull_request_from_json));
    auto link = TRY(ipc::git_pull_request_task(c.state, project_id, request));
    // The link becomes the JSON value directly, without the git::to_json step of the other bodies.
    return RecordJson(link);
}

// All four rows use Runs::TaskBlocking; the bodies call the ipc tasks directly and return only
// when those are done.
constexpr CommandSpec commands[] = {
    { "git_snapshot", Runs::TaskBlocking, git_snapshot },
    { "git_run", Runs::TaskBlocking, git_run },
    { "git_diff", Runs::TaskBlocking, git_diff },
    { "git_pull_request", Runs::TaskBlocking, git_pull_request },
};

} // namespace

std::span<const CommandSpec> git_commands()
{
    return commands;
}

} // namespace lv::app
