#include "platform/shell_lookup.hpp"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace lv::platform {

namespace {

namespace fs = std::filesystem;

// A regular file, links followed, that this user may run.
bool is_program(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

// An absolute folder named by an environment variable, or nullopt.
std::optional<fs::path> folder_variable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

std::vector<fs::path> git_bash_candidates()
{
    std::vector<fs::path> candidates;
    if (auto git = find_on_path("git")) {
        fs::path folder = fs::path(*git).parent_path();
        for (int level = 0; level < 3; ++level) {
            candidates.push_back(folder / "bin" / "bash");
            if (folder == folder.parent_path()) break;
            folder = folder.parent_path();
        }
    }
    if (auto programs = folder_variable("ProgramFiles")) candidates.push_back(*programs / "Git" / "bin" / "bash");
    if (auto local = folder_variable("LOCALAPPDATA"))
        candidates.push_back(*local / "Programs" / "Git" / "bin" / "bash");
    return candidates;
}

} // namespace

std::optional<std::string> find_on_path(std::string_view name)
{
    const char* path = std::getenv("PATH");
    if (!path || name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        auto colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            fs::path candidate = fs::path(entry) / name;
            if (is_program(candidate)) return candidate.string();
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::optional<std::string> find_git_bash()
{
    for (const auto& candidate : git_bash_candidates())
        if (is_program(candidate)) return candidate.string();
    return find_on_path("bash");
}

std::optional<std::string> find_powershell()
{
    return find_on_path("pwsh");
}

} // namespace lv::platform
