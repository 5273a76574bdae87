#pragma once
// The content security policy of the program's pages.

#include <string>
#include <string_view>
#include <vector>

namespace lv::host {

// The origin under which the program serves its pages.
inline constexpr std::string_view app_origin = "lumavell://localhost";

// The production policy, eleven directives; script hashes are added when a page is served.
std::string production_policy();

// The policy with the hash sources appended to its "script-src" directive.
std::string with_script_hashes(std::string_view policy, const std::vector<std::string>& hashes);

} // namespace lv::host
