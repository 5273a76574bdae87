#pragma once
// The environment a child program starts with.

#include <string>
#include <utility>
#include <vector>

namespace lv::platform {

// This process's environment without the variables in `remove` and without the gateway credential,
// which no child may read; then the `set` entries, which replace inherited ones of the same name.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& set, const std::vector<std::string>& remove = {});

// The texts as the NULL-ended array exec expects (arguments or environment); the pointers live as
// long as `texts`.
std::vector<char*> exec_array(std::vector<std::string>& texts);

} // namespace lv::platform
