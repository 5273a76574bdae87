/*
 * Finds the user's home folder from the environment or the password database, and derives the
 * program's data folder from it without creating it.
 */
#include "platform/home_folder.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace lv::platform {

std::optional<std::filesystem::path> home_folder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::filesystem::path(home);
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, hence the fixed size.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // A user without an entry gives 0 with `found` null, so both are tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    if (!entry.pw_dir || entry.pw_dir[0] != '/') return std::nullopt;
    return std::filesystem::path(entry.pw_dir);
}

std::optional<std::filesystem::path> data_folder()
{
    auto home = home_folder();
    if (!home) return std::nullopt;
    return *home / ".lumavell";
}

} // namespace lv::platform
