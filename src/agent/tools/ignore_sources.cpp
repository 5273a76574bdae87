/*
 * Finds the ignore rules that lie outside the walked folders and reads small files with a size
 * bound. The repository lookup follows a ".git" file to the common folder through read_small_file,
 * while the global lookup asks libgit2 for core.excludesFile over a fixed list of configuration
 * files. Both lookups return a path without checking that a file exists there.
 */
#include "agent/tools/ignore_sources.hpp"

#include "git/libgit2_handles.hpp"
#include "platform/folder_handle.hpp"
#include "platform/home_folder.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <utility>
#include <vector>

namespace lv::agent::tools {

namespace {

constexpr std::size_t max_git_pointer_bytes = 4096;

std::string trimmed_line(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The parts are joined without resolving "..": "../x" from "/p/sub" gives "/p/sub/../x", which the
// kernel resolves on opening.
std::string absolute_from(const std::string& folder, const std::string& path)
{
    return path.starts_with('/') ? path : folder + "/" + path;
}

} // namespace

std::optional<std::string> read_small_file(const std::string& path, std::size_t limit, bool follow_link)
{
    // O_NONBLOCK keeps the open from waiting for a FIFO's writer, and O_NOFOLLOW makes it fail
    // when the last component is a link.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
    platform::UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) return std::nullopt;
    auto info = platform::stat_open_file(fd.get());
    // Checked on the open descriptor, so kind and size belong to the file that is then read, even
    // if the name is replaced meanwhile.
    if (!info || info->kind != platform::NodeKind::Regular || info->size > limit) return std::nullopt;
    auto bytes = platform::read_at_most(fd.get(), limit, static_cast<std::size_t>(info->size));
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::optional<std::string> repository_exclude_file(const std::string& work_tree)
{
    std::string git = work_tree + "/.git";
    std::error_code error;
    if (std::filesystem::is_directory(git, error)) return git + "/info/exclude";
    // A worktree or submodule: ".git" holds "gitdir: <folder>", whose "commondir" may lead further.
    auto pointer = read_small_file(git, max_git_pointer_bytes, false);
    if (!pointer || !pointer->starts_with("gitdir:")) return std::nullopt;
    std::string git_dir = trimmed_line(pointer->substr(7));
    while (!git_dir.empty() && git_dir.front() == ' ')
        git_dir.erase(0, 1);
    if (git_dir.empty()) return std::nullopt;
    git_dir = absolute_from(work_tree, git_dir);
    // For a worktree, ".git" may name "/r/.git/worktrees/w" with "../.." in "commondir". The
    // result is "/r/.git/worktrees/w/../../info/exclude", which is "/r/.git/info/exclude". Without
    // a "commondir", as in a submodule, git_dir itself is used.
    if (auto common = read_small_file(git_dir + "/commondir", max_git_pointer_bytes, true)) {
        std::string common_dir = trimmed_line(*common);
        if (!common_dir.empty()) git_dir = absolute_from(git_dir, common_dir);
    }
    return git_dir + "/info/exclude";
}

std::optional<std::string> global_excludes_file(const std::optional<std::string>& work_tree)
{
    auto home = platform::home_folder();
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::optional<std::string> xdg_home;
    // A relative or empty value counts as unset, and ~/.config is used instead.
    if (xdg && xdg[0] == '/')
        xdg_home = xdg;
    else if (home)
        xdg_home = (*home / ".config").string();

    // The configuration files git reads, lowest level first; listed here rather than left to
    // libgit2, whose search path is fixed when the library starts.
    std::vector<std::pair<std::string, git_config_level_t>> files = { { "/etc/gitconfig", GIT_CONFIG_LEVEL_SYSTEM } };
    if (xdg_home) files.emplace_back(*xdg_home + "/git/config", GIT_CONFIG_LEVEL_XDG);
    if (home) files.emplace_back((*home / ".gitconfig").string(), GIT_CONFIG_LEVEL_GLOBAL);
    if (work_tree) files.emplace_back(*work_tree + "/.git/config", GIT_CONFIG_LEVEL_LOCAL);

    git::ensure_libgit2();
    git_config* raw = nullptr;
    std::optional<std::string> found;
    if (git_config_new(&raw) == 0) {
        git::ConfigHandle config(raw);
        // The level given with each file, not the order of adding, decides which value wins. A
        // file that cannot be added is passed over, so the others still count.
        for (const auto& [path, level] : files) {
            std::error_code error;
            if (std::filesystem::is_regular_file(path, error))
                git_config_add_file_ondisk(config.get(), path.c_str(), level, nullptr, 0);
        }
        git::OwnedBuf value;
        // An empty value leaves found unset, so the default path below applies.
        if (git_config_get_string_buf(value.get(), config.get(), "core.excludesFile") == 0 && value.text()[0])
            found = std::string(value.text());
    }
    if (found) {
        // "~/" as git expands it, from the home folder of this moment.
        if (found->starts_with("~/") && home) *found = (*home / found->substr(2)).string();
        return found;
    }
    if (xdg_home) return *xdg_home + "/git/ignore";
    return std::nullopt;
}

} // namespace lv::agent::tools
