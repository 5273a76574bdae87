#pragma once
// Opening a pull request for the checked-out branch through the GitHub command line.

#include "git/program_runner.hpp"
#include "util/app_error.hpp"
#include "workspace/open_project.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::git {

struct PullRequest {
    std::string title; // trimmed before it is checked and sent
    std::string body; // sent exactly as given
    std::optional<std::string> base; // none lets GitHub use the default branch
};

inline constexpr std::size_t max_pull_request_title_scalars = 256;
inline constexpr std::size_t max_pull_request_body_scalars = 65536;
inline constexpr const char* gh_not_installed_message
    = "GitHub CLI is not installed. Install it from https://cli.github.com, then run gh auth login.";

// The link of the new pull request.
AppResult<std::string> create_pull_request(const workspace::OpenProject& project, const PullRequest& request);

// The arguments of the creation; the description goes on standard input.
std::vector<std::string> pull_request_args(const PullRequest& request);

// Nothing when gh is installed and signed in.
AppResult<void> check_gh_auth(const ProgramOutcome& outcome);

// The last non-blank line of gh's output, when it is a plain https:// link.
AppResult<std::string> find_pull_request_url(std::string_view text);

} // namespace lv::git
