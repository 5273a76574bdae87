/*
 * Turns a GitStatus snapshot into a JSON object in which a missing optional text is written as
 * null, so the same keys are present whatever state the repository is in. The overload for an
 * optional snapshot passes a present one to the GitStatus overload, which converts its changes one
 * by one through the GitFileChange overload.
 */
#include "git/git_status.hpp"

namespace lv::git {

namespace {

RecordJson optional_text(const std::optional<std::string>& text)
{
    // An empty string stays an empty string; only a missing value becomes null.
    return text ? RecordJson(*text) : RecordJson(nullptr);
}

} // namespace

RecordJson to_json(const GitFileChange& change)
{
    RecordJson out = RecordJson::object();
    out["path"] = change.path;
    out["staged"] = optional_text(change.staged);
    out["unstaged"] = optional_text(change.unstaged);
    return out;
}

RecordJson to_json(const GitStatus& status)
{
    RecordJson out = RecordJson::object();
    out["branch"] = status.branch;
    out["head"] = optional_text(status.head);
    RecordJson changes = RecordJson::array();
    for (const auto& change : status.changes)
        changes.push_back(to_json(change));
    out["changes"] = std::move(changes);
    RecordJson branches = RecordJson::array();
    for (const auto& branch : status.branches)
        branches.push_back(branch);
    out["branches"] = std::move(branches);
    out["upstream"] = optional_text(status.upstream);
    out["ahead"] = status.ahead;
    out["behind"] = status.behind;
    out["remote"] = optional_text(status.remote);
    return out;
}

RecordJson to_json(const std::optional<GitStatus>& status)
{
    return status ? to_json(*status) : RecordJson(nullptr);
}

} // namespace lv::git
