/*
 * Reads one GitStatus from an open repository. snapshot_of runs the readers in turn: read_upstream
 * needs the branch name that read_head found, and it shares one configuration snapshot with
 * read_remote. A failure to read HEAD, scan the changes, start the branch iterator or compare
 * commits ends the snapshot with an error, while an upstream or remote that cannot be found just
 * leaves its field empty. repository_snapshot adds the opening step and gives an empty optional
 * when there is no repository.
 */
#include "git/snapshot.hpp"

#include "git/repository.hpp"
#include "git/url_credentials.hpp"
#include "util/try.hpp"
#include "util/utf8.hpp"

#include <string_view>

namespace lv::git {

namespace {

// The number is a literal and does not follow max_snapshot_changes; change both together.
constexpr const char* too_many_changes_message
    = "This repository has more than 5,000 changes. Add ignore rules or review it outside the app.";
// These labels stand where a branch name would. Both contain a space, which git does not allow in
// a reference name, so the lookup in read_upstream cannot hit a real branch by accident.
constexpr const char* detached_label = "Detached HEAD";
constexpr const char* unnamed_branch_label = "Unnamed branch";

struct HeadState {
    std::string branch;
    std::optional<std::string> head;
};

std::string oid_text(const git_oid* oid)
{
    // Room for the hex digits and the closing null that git_oid_tostr writes.
    char text[GIT_OID_HEXSZ + 1];
    git_oid_tostr(text, sizeof text, oid);
    return text;
}

std::string_view without_prefix(std::string_view text, std::string_view prefix)
{
    while (text.starts_with(prefix))
        text.remove_prefix(prefix.size());
    return text;
}

// git_repository_head follows HEAD to the reference that holds the commit. Before the first commit
// there is none, so the unborn case reads HEAD itself to learn the branch name and leaves the
// commit empty.
AppResult<HeadState> read_head(git_repository* repository)
{
    git_reference* raw = nullptr;
    int code = git_repository_head(&raw, repository);
    if (code == 0) {
        ReferenceHandle head(raw);
        HeadState state;
        if (git_reference_is_branch(head.get())) {
            const char* name = git_reference_shorthand(head.get());
            // A branch name that is not valid UTF-8 gives the label, and the snapshot goes on.
            state.branch = name && is_valid_utf8(name) ? name : unnamed_branch_label;
        } else {
            state.branch = detached_label;
        }
        if (const git_oid* target = git_reference_target(head.get())) state.head = oid_text(target);
        return state;
    }
    if (code != GIT_EUNBORNBRANCH) return std::unexpected(repository_read_error());
    // No commit yet: the branch HEAD names is the one the first commit creates.
    if (git_reference_lookup(&raw, repository, "HEAD") != 0) return std::unexpected(repository_read_error());
    ReferenceHandle head(raw);
    const char* target = git_reference_symbolic_target(head.get());
    if (!target) return HeadState { "HEAD", std::nullopt };
    if (!is_valid_utf8(target)) return std::unexpected(repository_read_error());
    return HeadState { std::string(without_prefix(target, "refs/heads/")), std::nullopt };
}

// One side can have several bits set, and the first match in this order wins: a file both new and
// modified in the index reads "added". The bits are parameters so that the index and the working
// folder share the order; no match means no change on that side.
std::optional<std::string> label(unsigned status, unsigned is_new, unsigned deleted, unsigned renamed,
    unsigned type_change, unsigned modified, const char* new_label)
{
    if (status & is_new) return new_label;
    if (status & deleted) return "deleted";
    if (status & renamed) return "renamed";
    if (status & type_change) return "type changed";
    if (status & modified) return "modified";
    return std::nullopt;
}

AppResult<std::vector<GitFileChange>> read_changes(
    git_repository* repository, std::string_view project_path, const StatusScanOptions& options)
{
    auto scan = TRY(scan_status(repository, project_path, options));
    // Exactly max_snapshot_changes entries still pass. One more refuses the whole snapshot instead
    // of returning a shortened list.
    if (scan.size() > max_snapshot_changes) return std::unexpected(AppError::validation(too_many_changes_message));
    std::vector<GitFileChange> changes;
    changes.reserve(scan.size());
    for (std::size_t i = 0; i < scan.size(); ++i)
        changes.push_back(git_change_from_status(scan[i]));
    return changes;
}

AppResult<std::vector<std::string>> read_branches(git_repository* repository)
{
    git_branch_iterator* raw = nullptr;
    if (git_branch_iterator_new(&raw, repository, GIT_BRANCH_LOCAL) != 0)
        return std::unexpected(repository_read_error());
    BranchIteratorHandle iterator(raw);
    std::vector<std::string> branches;
    for (;;) {
        git_reference* reference = nullptr;
        git_branch_t type;
        int code = git_branch_next(&reference, &type, iterator.get());
        if (code == GIT_ITEROVER) break;
        if (code != 0) continue;
        ReferenceHandle branch(reference);
        const char* name = nullptr;
        // A name that cannot be read or is not valid UTF-8 is left out without failing the
        // snapshot. The name points into the reference, so it is copied into the list before the
        // handle frees it.
        if (git_branch_name(&name, branch.get()) != 0 || !name || !is_valid_utf8(name)) continue;
        branches.emplace_back(name);
    }
    return branches;
}

// The defaults mean "no upstream"; read_upstream returns them untouched when the branch, the
// configuration or the tracked reference is missing.
struct UpstreamState {
    std::optional<std::string> upstream;
    std::uint64_t ahead = 0;
    std::uint64_t behind = 0;
};

std::optional<std::string> config_text(git_config* config, const std::string& name)
{
    git_config_entry* entry = nullptr;
    if (git_config_get_entry(&entry, config, name.c_str()) != 0) return std::nullopt;
    // A key without a value comes back as empty text, which read_remote tells apart from a missing
    // key. The value belongs to the entry, so it is copied before the entry is freed.
    std::string text = entry->value ? entry->value : "";
    git_config_entry_free(entry);
    return text;
}

// The reference the branch tracks, found the way git_branch_upstream finds it: the merge reference
// itself for the remote ".", else the merge reference mapped by the remote's first fetch refspec
// that matches it. Done here because libgit2 1.5 leaks memory for every configuration entry that
// its remote lookup scans.
std::optional<ReferenceHandle> upstream_reference(
    git_repository* repository, git_config* config, const std::string& branch)
{
    auto remote = config_text(config, "branch." + branch + ".remote");
    auto merge = config_text(config, "branch." + branch + ".merge");
    if (!remote || !merge || remote->empty() || merge->empty()) return std::nullopt;
    std::string tracking;
    if (*remote == ".") {
        tracking = *merge;
    } else {
        git_config_iterator* raw_iterator = nullptr;
        std::string key = "remote." + *remote + ".fetch";
        if (git_config_multivar_iterator_new(&raw_iterator, config, key.c_str(), nullptr) != 0) return std::nullopt;
        ConfigIteratorHandle iterator(raw_iterator);
        git_config_entry* entry = nullptr;
        // These entries belong to the iterator and must not be freed here, unlike the one in
        // config_text. Refspecs that have no value, do not parse or do not match are passed over,
        // and the first that yields a name ends the loop.
        while (tracking.empty() && git_config_next(&entry, iterator.get()) == 0) {
            git_refspec* raw_spec = nullptr;
            if (!entry->value || git_refspec_parse(&raw_spec, entry->value, 1) != 0) continue;
            RefspecHandle spec(raw_spec);
            if (!git_refspec_src_matches(spec.get(), merge->c_str())) continue;
            OwnedBuf name;
            if (git_refspec_transform(name.get(), spec.get(), merge->c_str()) == 0) tracking = name.text();
        }
        if (tracking.empty()) return std::nullopt;
    }
    git_reference* raw = nullptr;
    // The configuration can name a reference that was never fetched or has since been deleted;
    // that counts as having no upstream.
    if (git_reference_lookup(&raw, repository, tracking.c_str()) != 0) return std::nullopt;
    return ReferenceHandle(raw);
}

// `config` is null when the configuration could not be read.
AppResult<UpstreamState> read_upstream(git_repository* repository, git_config* config, const std::string& branch)
{
    UpstreamState state;
    git_reference* raw = nullptr;
    // A detached HEAD and an unborn branch both leave here, since no local branch has that name.
    if (git_branch_lookup(&raw, repository, branch.c_str(), GIT_BRANCH_LOCAL) != 0) return state;
    ReferenceHandle local(raw);
    if (!config) return state;
    auto upstream = upstream_reference(repository, config, branch);
    if (!upstream) return state;

    // `raw` can be used again because `local` already owns the earlier reference. With two commits
    // only on HEAD and three only on the upstream, ahead is 2 and behind is 3. A symbolic upstream
    // has no direct target, and both counts then stay 0.
    if (git_repository_head(&raw, repository) == 0) {
        ReferenceHandle head(raw);
        const git_oid* head_target = git_reference_target(head.get());
        const git_oid* upstream_target = git_reference_target(upstream->get());
        if (head_target && upstream_target) {
            std::size_t ahead = 0, behind = 0;
            if (git_graph_ahead_behind(&ahead, &behind, repository, head_target, upstream_target) != 0)
                return std::unexpected(repository_read_error());
            state.ahead = ahead;
            state.behind = behind;
        }
    }
    const char* name = nullptr;
    // Gives the short form, such as "origin/main" for "refs/remotes/origin/main". If no usable
    // name comes back, the counts are kept and the upstream stays empty.
    if (git_branch_name(&name, upstream->get()) == 0 && name && is_valid_utf8(name)) state.upstream = name;
    return state;
}

// origin's configured URL. Read from the configuration rather than through git_remote_lookup:
// libgit2 1.5 leaks memory for every configuration entry its insteadOf search looks at, and a
// snapshot is taken often. The URL is shown as configured, without insteadOf rewriting.
std::optional<std::string> read_remote(git_config* config)
{
    if (!config) return std::nullopt;
    auto url = config_text(config, "remote.origin.url");
    // A remote with only a push URL exists and counts as having an empty URL.
    if (!url && !config_text(config, "remote.origin.pushurl")) return std::nullopt;
    std::string text = url.value_or("");
    // A URL that is not valid UTF-8 is treated like a missing remote.
    if (!is_valid_utf8(text)) return std::nullopt;
    return remote_display_url(text);
}

} // namespace

// Credentials are taken out here, before the URL enters the GitStatus, because to_json writes that
// field out as it stands.
std::string remote_display_url(std::string_view url)
{
    return redact_url_credentials(url);
}

GitFileChange git_change_from_status(const git_status_entry& entry)
{
    GitFileChange change;
    // When both deltas exist, the one between HEAD and the index supplies the path. The old name
    // is tried first, so a renamed file is listed under its previous path.
    const git_diff_delta* delta = entry.head_to_index ? entry.head_to_index : entry.index_to_workdir;
    const char* path = delta ? delta->old_file.path : nullptr;
    if (!path && delta) path = delta->new_file.path;
    // Linux allows any bytes in names: one stray name must not hide the rest of the repository.
    change.path = to_valid_utf8(path ? path : "");
    unsigned status = entry.status;
    // A conflict is tested before the other bits and marks both sides; the return keeps the labels
    // below from replacing it.
    if (status & GIT_STATUS_CONFLICTED) {
        change.staged = "conflicted";
        change.unstaged = "conflicted";
        return change;
    }
    change.staged = label(status, GIT_STATUS_INDEX_NEW, GIT_STATUS_INDEX_DELETED, GIT_STATUS_INDEX_RENAMED,
        GIT_STATUS_INDEX_TYPECHANGE, GIT_STATUS_INDEX_MODIFIED, "added");
    change.unstaged = label(status, GIT_STATUS_WT_NEW, GIT_STATUS_WT_DELETED, GIT_STATUS_WT_RENAMED,
        GIT_STATUS_WT_TYPECHANGE, GIT_STATUS_WT_MODIFIED, "untracked");
    return change;
}

AppResult<GitStatus> snapshot_of(
    git_repository* repository, std::string_view project_path, const StatusScanOptions& scan)
{
    GitStatus status;
    auto head = TRY(read_head(repository));
    status.branch = std::move(head.branch);
    status.head = std::move(head.head);
    status.changes = TRY(read_changes(repository, project_path, scan));
    status.branches = TRY(read_branches(repository));
    // One configuration snapshot serves the upstream and the remote.
    git_config* raw_config = nullptr;
    // Stays null when the configuration cannot be read. Both readers accept null, so this costs
    // the upstream and the remote but not the rest of the snapshot.
    ConfigHandle config;
    if (git_repository_config_snapshot(&raw_config, repository) == 0) config.reset(raw_config);
    auto upstream = TRY(read_upstream(repository, config.get(), status.branch));
    status.upstream = std::move(upstream.upstream);
    status.ahead = upstream.ahead;
    status.behind = upstream.behind;
    status.remote = read_remote(config.get());
    return status;
}

AppResult<std::optional<GitStatus>> repository_snapshot(
    const workspace::OpenProject& project, const StatusScanOptions& scan)
{
    auto opened = TRY(open_project_repository(project.path));
    if (!opened) return std::optional<GitStatus>();
    // snapshot_of only borrows the repository; `opened` owns it and must live until the call
    // returns.
    return std::optional<GitStatus>(TRY(snapshot_of(opened->get(), project.path, scan)));
}

} // namespace lv::git
