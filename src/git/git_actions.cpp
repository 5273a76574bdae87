/*
 * Carries out a requested repository change by running the git program, then answers with a fresh
 * snapshot. run_git_action takes a snapshot first, checks the action against it, builds one or
 * more argument lists and passes them in order to run_git. The first snapshot also shapes the
 * commands: it tells whether a push must set an upstream, and which discarded paths are restored
 * and which are deleted. Init is the one action accepted without a repository, and it skips these
 * steps.
 */
#include "git/git_actions.hpp"

#include "git/git_checks.hpp"
#include "git/program_runner.hpp"
#include "git/repository.hpp"
#include "git/snapshot.hpp"
#include "util/try.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <type_traits>

namespace lv::git {

namespace {

constexpr const char* already_git_message = "This folder already uses Git.";
constexpr const char* fewer_files_message = "Choose fewer files.";
constexpr const char* commit_message_missing = "Write a commit message.";
constexpr const char* nothing_staged_message = "Stage the changes you want to commit first.";
constexpr const char* no_remote_message = "Connect a remote repository first.";
constexpr const char* discard_choice_message = "Choose the files to discard.";
constexpr const char* discard_dash_message = "Discard files whose names start with a dash outside the app.";
constexpr const char* discard_refresh_message = "Refresh changes and choose files with unstaged changes.";
constexpr const char* git_failed_message = "Git could not finish. Try again.";

// Paths are always literal, and the output never holds colour codes.
const GitArgs& git_prefix()
{
    // These are options of git itself, so they must stand before the subcommand that run_git
    // appends.
    static const GitArgs prefix = { "--literal-pathspecs", "-c", "color.ui=false" };
    return prefix;
}

GitArgs with_paths(GitArgs args, const std::vector<std::string>& paths)
{
    // After "--" git reads only paths, so a file named like an option or a branch is not mistaken
    // for one.
    args.push_back("--");
    args.insert(args.end(), paths.begin(), paths.end());
    return args;
}

AppError validation(const char* message)
{
    return AppError::validation(message);
}

AppResult<void> check_paths(const workspace::OpenProject& project, const std::vector<std::string>& paths)
{
    // An empty list passes, since for Stage and Unstage it stands for everything.
    if (paths.size() > max_action_paths) return std::unexpected(validation(fewer_files_message));
    for (const auto& path : paths)
        TRY_VOID(validate_git_path(project, path));
    return {};
}

// The checks made before anything runs, against the snapshot taken just before.
AppResult<void> check_action(const workspace::OpenProject& project, const Action& action, const GitStatus& status)
{
    return std::visit(
        [&](const auto& chosen) -> AppResult<void> {
            using Kind = std::decay_t<decltype(chosen)>;
            if constexpr (std::is_same_v<Kind, action::Init>) {
                // run_git_action handles Init itself when there is no repository, so an Init that
                // gets here found one already.
                return std::unexpected(validation(already_git_message));
            } else if constexpr (std::is_same_v<Kind, action::Stage> || std::is_same_v<Kind, action::Unstage>) {
                return check_paths(project, chosen.paths);
            } else if constexpr (std::is_same_v<Kind, action::Commit>) {
                // The blank test looks at the trimmed message, but the limit counts the bytes of
                // the message as written, which is also what git receives.
                if (trim_unicode(chosen.message).empty() || chosen.message.size() > max_commit_message_bytes)
                    return std::unexpected(validation(commit_message_missing));
                bool staged = std::any_of(status.changes.begin(), status.changes.end(),
                    [](const GitFileChange& change) { return change.staged.has_value(); });
                if (!staged) return std::unexpected(validation(nothing_staged_message));
                return {};
            } else if constexpr (
                std::is_same_v<Kind,
                    action::Fetch> || std::is_same_v<Kind, action::Pull> || std::is_same_v<Kind, action::Push>) {
                if (!status.remote) return std::unexpected(validation(no_remote_message));
                return {};
            } else if constexpr (std::is_same_v<Kind, action::Switch> || std::is_same_v<Kind, action::CreateBranch>) {
                return validate_git_name(chosen.branch, "branch name");
            } else if constexpr (std::is_same_v<Kind, action::AddRemote>) {
                // The name check comes first and refuses a leading dash, which git could read as
                // an option, before the form of the URL is looked at.
                TRY_VOID(validate_git_name(chosen.url, "repository URL"));
                return validate_remote_url_form(chosen.url);
            } else {
                // Any alternative without a branch above also lands here, so a newly added action
                // passes unchecked until it gets one.
                return {}; // Discard: its own checks come with its command lines
            }
        },
        action);
}

} // namespace

GitArgs git_action_args(const Action& action, bool has_upstream)
{
    return std::visit(
        [&](const auto& chosen) -> GitArgs {
            using Kind = std::decay_t<decltype(chosen)>;
            if constexpr (std::is_same_v<Kind, action::Init>) {
                return { "init" };
            } else if constexpr (std::is_same_v<Kind, action::Stage>) {
                if (chosen.paths.empty()) return { "add", "--all" };
                return with_paths({ "add" }, chosen.paths);
            } else if constexpr (std::is_same_v<Kind, action::Unstage>) {
                // A reset without a mode sets the index back to HEAD and leaves the files in the
                // working folder as they are.
                if (chosen.paths.empty()) return { "reset", "--quiet" };
                return with_paths({ "reset", "--quiet" }, chosen.paths);
            } else if constexpr (std::is_same_v<Kind, action::Commit>) {
                // The message is the value of --message and an argument of its own, so it may
                // start with a dash or hold line feeds.
                return { "commit", "--message", chosen.message };
            } else if constexpr (std::is_same_v<Kind, action::Fetch>) {
                return { "fetch", "--prune" };
            } else if constexpr (std::is_same_v<Kind, action::Pull>) {
                // When the two branches have diverged, git refuses instead of creating a merge
                // commit.
                return { "pull", "--ff-only" };
            } else if constexpr (std::is_same_v<Kind, action::Push>) {
                if (has_upstream) return { "push" };
                // The first push creates a branch of the same name on origin and records it as the
                // upstream; once a snapshot shows that upstream, the short form above is used.
                return { "push", "--set-upstream", "origin", "HEAD" };
            } else if constexpr (std::is_same_v<Kind, action::Switch>) {
                return { "switch", chosen.branch };
            } else if constexpr (std::is_same_v<Kind, action::CreateBranch>) {
                return { "switch", "--create", chosen.branch };
            } else if constexpr (std::is_same_v<Kind, action::AddRemote>) {
                return { "remote", "add", "origin", chosen.url };
            } else {
                // Discard gets an empty list here because its commands depend on the snapshot;
                // discard_commands builds them.
                return {};
            }
        },
        action);
}

AppResult<std::vector<GitArgs>> discard_commands(const workspace::OpenProject& project,
    const std::vector<GitFileChange>& changes, const std::vector<std::string>& paths)
{
    // Unlike Stage and Unstage, an empty list is refused here and does not mean everything, since
    // git cannot bring discarded work back.
    if (paths.empty() || paths.size() > max_action_paths) return std::unexpected(validation(discard_choice_message));
    std::vector<std::string> tracked;
    std::vector<std::string> untracked;
    // Each path is checked before a command is built, so one bad path refuses the whole request
    // and nothing is discarded.
    for (const auto& path : paths) {
        TRY_VOID(validate_git_path(project, path));
        if (path.starts_with('-')) return std::unexpected(validation(discard_dash_message));
        auto change = std::find_if(
            changes.begin(), changes.end(), [&](const GitFileChange& entry) { return entry.path == path; });
        // A path that is missing from the snapshot, or has only staged changes, has nothing in the
        // working folder to discard.
        if (change == changes.end() || !change->unstaged) return std::unexpected(validation(discard_refresh_message));
        (*change->unstaged == "untracked" ? untracked : tracked).push_back(path);
    }
    std::vector<GitArgs> commands;
    // Without a source, restore takes the content from the index, so staged changes to the same
    // file survive. For a modified a.txt and an untracked b.txt the result is "restore --worktree
    // -- a.txt", then "clean --force -- b.txt".
    if (!tracked.empty()) commands.push_back(with_paths({ "restore", "--worktree" }, tracked));
    // By default git clean refuses to delete anything without --force.
    if (!untracked.empty()) commands.push_back(with_paths({ "clean", "--force" }, untracked));
    return commands;
}

AppResult<void> run_git(std::string_view working_folder, const GitArgs& args, int folder_handle)
{
    ProgramRun run;
    run.program = "git";
    run.args = git_prefix();
    // For { "fetch", "--prune" } the full command is git --literal-pathspecs -c color.ui=false
    // fetch --prune.
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.working_folder = std::string(working_folder);
    run.working_folder_fd = folder_handle;
    TRY(command_output_text(run_program(run), git_not_installed_message, git_failed_message));
    return {};
}

AppResult<std::optional<GitStatus>> run_git_action(
    const workspace::OpenProject& project, const Action& action, const StatusScanOptions& scan)
{
    // -1 means there is no handle, the same as run_git's default.
    int folder = project.folder ? project.folder.get() : -1;
    // These two outlive the block below because the checks and commands need them after the
    // repository handle is closed.
    GitStatus before;
    std::string workdir;
    {
        auto repository = TRY(open_project_repository(project.path));
        if (!repository) {
            if (!std::holds_alternative<action::Init>(action)) return std::unexpected(not_a_repository_error());
            // The upstream flag matters only to Push, so its value has no effect here.
            TRY_VOID(run_git(project.path, git_action_args(action, false), folder));
            return repository_snapshot(project, scan);
        }
        before = TRY(snapshot_of(repository->get(), project.path, scan));
        auto reported = repository_workdir(repository->get());
        if (!reported) return std::unexpected(AppError::state_unavailable());
        workdir = std::move(*reported);
    } // released before any process starts
    TRY_VOID(check_action(project, action, before));

    std::vector<GitArgs> commands;
    if (const auto* discard = std::get_if<action::Discard>(&action))
        commands = TRY(discard_commands(project, before.changes, discard->paths));
    else
        commands.push_back(git_action_args(action, before.upstream.has_value()));
    // The first failure ends the loop but undoes nothing: if clean fails after restore succeeded,
    // the tracked files are already restored and the caller gets the error, not a snapshot.
    for (const auto& args : commands)
        TRY_VOID(run_git(workdir, args, folder));
    return repository_snapshot(project, scan);
}

} // namespace lv::git
