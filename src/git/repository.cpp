#include "git/repository.hpp"

#include "util/try.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace lv::git {

namespace {

// "This folder is inside the Git repository at {}. Add that folder as a project to use Git."
constexpr std::string_view inside_parent_before = "This folder is inside the Git repository at ";
constexpr std::string_view inside_parent_after = ". Add that folder as a project to use Git.";
constexpr const char* bare_repository_message = "Open a working repository, not a bare Git repository.";
constexpr const char* workdir_elsewhere_message = "Git's working directory is outside the selected project.";

// libgit2 answers "not found" for more than a missing repository: a repository owned by another
// user fails with the same code and the config class, a broken .git file with the OS class. Only
// the repository class means that nothing is there.
bool is_missing_repository(int code)
{
    return code == GIT_ENOTFOUND && last_error_class() == GIT_ERROR_REPOSITORY;
}

std::string without_trailing_separators(std::string_view text)
{
    std::size_t last = text.find_last_not_of("/\\");
    // A working folder at the root keeps its one separator.
    if (last == std::string_view::npos) return std::string(text.empty() ? "" : "/");
    return std::string(text.substr(0, last + 1));
}

// None, or the refusal naming the working repository found above the folder.
AppResult<std::optional<RepositoryHandle>> look_above(const std::string& path)
{
    OwnedBuf found;
    if (git_repository_discover(found.get(), path.c_str(), 1, nullptr) != 0) return std::nullopt;
    git_repository* raw = nullptr;
    if (git_repository_open(&raw, found.text()) != 0) return std::nullopt;
    RepositoryHandle parent(raw);
    auto workdir = repository_workdir(parent.get());
    if (!workdir) return std::nullopt;
    std::string message(inside_parent_before);
    message += without_trailing_separators(*workdir);
    message += inside_parent_after;
    return std::unexpected(AppError::validation(std::move(message)));
}

AppResult<std::filesystem::path> canonical_folder(const std::string& path)
{
    std::error_code error;
    auto canonical = std::filesystem::canonical(path, error);
    if (error) return std::unexpected(AppError::file_system(error));
    return canonical;
}

} // namespace

AppError repository_read_error()
{
    return AppError::validation(repository_read_message);
}

AppError not_a_repository_error()
{
    return AppError::validation(not_a_repository_message);
}

std::optional<std::string> repository_workdir(git_repository* repository)
{
    const char* workdir = git_repository_workdir(repository);
    if (!workdir) return std::nullopt;
    return std::string(workdir);
}

AppResult<std::optional<RepositoryHandle>> open_project_repository(std::string_view path_text)
{
    ensure_libgit2();
    std::string path(path_text);
    git_repository* raw = nullptr;
    int code = git_repository_open_ext(&raw, path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
    if (code != 0) {
        if (is_missing_repository(code)) return look_above(path);
        return std::unexpected(repository_read_error());
    }
    RepositoryHandle repository(raw);
    auto workdir = repository_workdir(repository.get());
    if (!workdir) return std::unexpected(AppError::validation(bare_repository_message));
    auto working_folder = TRY(canonical_folder(*workdir));
    auto project_folder = TRY(canonical_folder(path));
    if (working_folder != project_folder) return std::unexpected(AppError::validation(workdir_elsewhere_message));
    return std::optional<RepositoryHandle>(std::move(repository));
}

} // namespace lv::git
