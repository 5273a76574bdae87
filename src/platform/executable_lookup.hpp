#pragma once
// Programs found on PATH.

#include <optional>
#include <string>
#include <string_view>

namespace lv::platform {

// A regular file, links followed, that this user may run.
bool is_executable_file(const std::string& path);

// The first executable file called `name` in the PATH folders; empty and relative entries are
// skipped, so the working folder is never searched. A name holding "/" is never looked up.
std::optional<std::string> find_executable(std::string_view name);

} // namespace lv::platform
