/*
 * Turns a bare program name into a full path by trying one candidate per absolute PATH folder,
 * from left to right.
 */
#include "platform/executable_lookup.hpp"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::platform {

bool is_executable_file(const std::string& path)
{
    struct stat info { };
    // The file type is tested too, because access with X_OK also succeeds on a folder that may be
    // searched.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> find_executable(std::string_view name)
{
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view folders(path);
    for (;;) {
        // For "/usr/bin:/bin" the second turn finds no colon, so substr takes all of "/bin" before
        // the loop ends.
        auto colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate(folder);
            if (candidate.back() != '/') candidate += '/';
            candidate += name;
            if (is_executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

} // namespace lv::platform
