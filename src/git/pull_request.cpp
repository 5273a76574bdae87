/*
 * Opens a pull request by running gh, after a chain of checks that each refuse with a message of
 * their own. create_pull_request validates the text first, then requires a repository whose branch
 * has an upstream and no unpushed commits, then asks gh whether it is signed in, and only then
 * runs the creation. Each failure returns at once, so gh is not asked to create anything until the
 * checks have passed. The link is read from the last text gh prints.
 */
#include "git/pull_request.hpp"

#include "git/git_checks.hpp"
#include "git/repository.hpp"
#include "git/snapshot.hpp"
#include "util/try.hpp"
#include "util/utf8.hpp"

namespace lv::git {

namespace {

constexpr const char* title_missing_message = "Write a pull request title.";
constexpr const char* title_dash_message = "Start the pull request title with a letter or number, not a dash.";
// The limits in this text and the next are literals; keep them in step with the max_pull_request
// constants.
constexpr const char* title_form_message = "Keep the pull request title to one line of 256 characters or fewer.";
constexpr const char* body_length_message = "Shorten the pull request description to 65,536 characters or fewer.";
constexpr const char* unpublished_message = "Publish this branch first, then create the pull request.";
constexpr const char* unpushed_message = "Push your latest commits first, then create the pull request.";
constexpr const char* signed_out_message = "Sign in to GitHub CLI with gh auth login, then try again.";
constexpr const char* creation_failed_message = "GitHub CLI could not create the pull request. Try again.";
constexpr const char* no_link_message
    = "GitHub CLI did not return a pull request link. Check the repository on GitHub.";

// Decodes whole scalars, so white space beyond ASCII is found too.
bool has_white_space(std::string_view text)
{
    std::size_t offset = 0;
    while (offset < text.size())
        if (is_white_space_scalar(decode_scalar(text, offset))) return true;
    return false;
}

ProgramRun gh_command(const workspace::OpenProject& project)
{
    ProgramRun run;
    run.program = "gh";
    run.working_folder = project.path;
    // The descriptor is borrowed, so the project must outlive the run. With -1 the path chooses
    // the folder.
    run.working_folder_fd = project.folder ? project.folder.get() : -1;
    return run;
}

// `title` is the trimmed text: a title of only spaces counts as empty, and spaces in front of a
// dash do not hide it.
AppResult<void> check_request(const PullRequest& request, std::string_view title)
{
    if (title.empty()) return std::unexpected(AppError::validation(title_missing_message));
    if (title.starts_with('-')) return std::unexpected(AppError::validation(title_dash_message));
    // Lengths count Unicode scalars, not bytes: 256 two-byte letters pass although they take 512
    // bytes.
    if (count_scalars(title) > max_pull_request_title_scalars || has_control_character(title))
        return std::unexpected(AppError::validation(title_form_message));
    if (count_scalars(request.body) > max_pull_request_body_scalars)
        return std::unexpected(AppError::validation(body_length_message));
    if (request.base) TRY_VOID(validate_git_name(*request.base, "base branch"));
    return {};
}

} // namespace

// Trims the title from the request again, so the text sent is the same one check_request saw.
std::vector<std::string> pull_request_args(const PullRequest& request)
{
    // The description goes on standard input: as one argument a long one passes the size limit of
    // a single argument.
    std::vector<std::string> args
        = { "pr", "create", "--title", std::string(trim_unicode(request.title)), "--body-file", "-" };
    if (request.base) {
        args.push_back("--base");
        args.push_back(*request.base);
    }
    return args;
}

AppResult<void> check_gh_auth(const ProgramOutcome& outcome)
{
    TRY_VOID(check_started(outcome, gh_not_installed_message));
    // Any non-zero exit of the status command is reported as being signed out.
    if (outcome.status.code != 0) return std::unexpected(AppError::validation(signed_out_message));
    return {};
}

// Walks back line by line. In "ab\ncd\n" the first pass finds the line feed at 5 and an empty line
// after it, so end becomes 5; the second finds the one at 2 and takes "cd".
AppResult<std::string> find_pull_request_url(std::string_view text)
{
    std::size_t end = text.size();
    for (;;) {
        // When end is 0, end - 1 would wrap round and search the whole text again, so the loop
        // would not finish on text such as "\n".
        std::size_t start = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        std::size_t begin = start == std::string_view::npos ? 0 : start + 1;
        std::string_view line = trim_unicode(text.substr(begin, end - begin));
        if (!line.empty()) {
            if (line.starts_with("https://") && !has_white_space(line)) return std::string(line);
            // A last line that is not a link ends the search; earlier lines are not tried.
            break;
        }
        if (start == std::string_view::npos) break;
        end = start;
    }
    return std::unexpected(AppError::validation(no_link_message));
}

AppResult<std::string> create_pull_request(const workspace::OpenProject& project, const PullRequest& request)
{
    std::string_view title = trim_unicode(request.title);
    TRY_VOID(check_request(request, title));
    auto status = TRY(repository_snapshot(project));
    if (!status) return std::unexpected(not_a_repository_error());
    if (!status->upstream) return std::unexpected(AppError::validation(unpublished_message));
    // Only unpushed commits refuse the request; being behind the upstream does not.
    if (status->ahead != 0) return std::unexpected(AppError::validation(unpushed_message));

    ProgramRun auth = gh_command(project);
    auth.args = { "auth", "status" };
    TRY_VOID(check_gh_auth(run_program(auth)));

    ProgramRun create = gh_command(project);
    create.args = pull_request_args(request);
    create.set_env = { { "GH_PROMPT_DISABLED", "1" } };
    // gh reads this because of the "-" after --body-file. An empty description is still given as
    // input.
    create.input = request.body;
    auto output = TRY(command_output_text(run_program(create), gh_not_installed_message, creation_failed_message));
    return find_pull_request_url(output);
}

} // namespace lv::git
