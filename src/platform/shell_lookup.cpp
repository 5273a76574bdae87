/*
 * Finds shell executables afresh on each call: bash from an ordered list of candidate paths with a
 * search by name as fallback, pwsh by name alone.
 */
#include "platform/shell_lookup.hpp"

#include "platform/executable_lookup.hpp"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace lv::platform {

namespace {

namespace fs = std::filesystem;

// An absolute folder named by an environment variable, or nullopt.
std::optional<fs::path> folder_variable(const char* name)
{
    const char* value = std::getenv(name);
    // An empty value is refused too, as its first character is the terminator.
    if (!value || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

std::vector<fs::path> git_bash_candidates()
{
    std::vector<fs::path> candidates;
    if (auto git = find_executable("git")) {
        fs::path folder = fs::path(*git).parent_path();
        // For /usr/bin/git this gives /usr/bin/bin/bash, /usr/bin/bash and /bin/bash.
        for (int level = 0; level < 3; ++level) {
            candidates.push_back(folder / "bin" / "bash");
            // The root is its own parent, so going on would only repeat its candidate.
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

std::optional<std::string> find_git_bash()
{
    // The first match wins, so a bash near git is preferred to one earlier on PATH.
    for (const auto& candidate : git_bash_candidates())
        if (is_executable_file(candidate.string())) return candidate.string();
    return find_executable("bash");
}

std::optional<std::string> find_powershell()
{
    return find_executable("pwsh");
}

} // namespace lv::platform
