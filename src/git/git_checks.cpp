/*
 * Refuses paths, names and remote URLs that git could take for something other than a plain value,
 * before they reach a command line. validate_git_path works through the text, then the path's
 * components, and last the links on the way to the file. The two other checks look at the text
 * alone.
 */
#include "git/git_checks.hpp"

#include "util/utf8.hpp"
#include "workspace/project_paths.hpp"

#include <algorithm>
#include <cctype>

namespace lv::git {

namespace {

constexpr const char* changed_file_message = "Choose a changed file inside the project.";
constexpr const char* remote_url_form_message
    = "Enter an HTTPS or SSH repository URL, like https://github.com/owner/repo.git.";

// Case is ignored because on some file systems .GIT opens the same folder.
bool is_git_folder_name(std::string_view name)
{
    constexpr std::string_view git_folder = ".git";
    return name.size() == git_folder.size()
        && std::equal(name.begin(), name.end(), git_folder.begin(),
            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool has_white_space_or_control(std::string_view text)
{
    std::size_t offset = 0;
    while (offset < text.size()) {
        char32_t c = decode_scalar(text, offset);
        if (is_white_space_scalar(c) || is_control_scalar(c)) return true;
    }
    return false;
}

bool is_scp_like(std::string_view url)
{
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    // In git@host:owner/repo the part before the first colon has an "@" and no slash, so it
    // matches; ./a@b:c has a slash there and does not.
    std::string_view before = url.substr(0, colon);
    return before.find('@') != std::string_view::npos && before.find('/') == std::string_view::npos;
}

} // namespace

AppResult<void> validate_git_path(const workspace::OpenProject& project, std::string_view path)
{
    auto refuse = [] { return std::unexpected(AppError::validation(changed_file_message)); };
    if (path.empty() || path.size() > max_git_path_bytes) return refuse();
    // On Windows a backslash separates folders and a colon marks a drive or a stream, so neither
    // belongs in a plain name.
    if (path.find_first_of(":\\") != std::string_view::npos) return refuse();
    if (has_control_character(path)) return refuse();
    auto components = workspace::project_path_components(path);
    if (!components) return refuse();
    // Each component is tested, so sub/.git/config is refused as well as .git/config.
    if (std::any_of(components->begin(), components->end(), is_git_folder_name)) return refuse();
    return workspace::check_git_path_links(project, path);
}

AppResult<void> validate_git_name(std::string_view value, std::string_view noun)
{
    // The empty test must come before front(), which needs at least one character.
    if (value.empty() || value.size() > max_git_name_bytes || value.front() == '-' || has_white_space_or_control(value))
        return std::unexpected(AppError::validation("Enter a valid " + std::string(noun) + "."));
    return {};
}

AppResult<void> validate_remote_url_form(std::string_view url)
{
    bool known_form = url.starts_with("https://") || url.starts_with("ssh://") || is_scp_like(url);
    // The "::" needs its own test, since a@b::c would otherwise pass as scp-like.
    if (!known_form || url.find("::") != std::string_view::npos)
        return std::unexpected(AppError::validation(remote_url_form_message));
    return {};
}

} // namespace lv::git
