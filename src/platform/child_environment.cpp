/*
 * Builds the environment and the pointer arrays for starting a child program. Inherited entries
 * are filtered before the new ones are appended, so a replaced name doesn't appear twice.
 */
#include "platform/child_environment.hpp"

#include "platform/credential.hpp"

#include <algorithm>
#include <string_view>
#include <unistd.h>

namespace lv::platform {

std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& set, const std::vector<std::string>& remove)
{
    auto dropped = [&](std::string_view name) {
        return name == gateway_token_variable || std::find(remove.begin(), remove.end(), name) != remove.end()
            || std::any_of(set.begin(), set.end(), [&](const auto& entry) { return entry.first == name; });
    };
    std::vector<std::string> entries;
    // environ itself may be null, for example after clearenv.
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // An entry without "=" counts as a name as a whole.
        if (!dropped(text.substr(0, text.find('=')))) entries.emplace_back(text);
    }
    for (const auto& [name, value] : set)
        entries.push_back(name + "=" + value);
    return entries;
}

// Growing the vector or changing a text afterwards can leave these pointers dangling.
std::vector<char*> exec_array(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

} // namespace lv::platform
