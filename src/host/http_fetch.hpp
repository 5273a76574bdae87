#pragma once
// One HTTPS download into memory, for the updater: https only (redirects too), bounded in size
// and time.

#include <cstddef>
#include <expected>
#include <string>

namespace lv::host {

std::expected<std::string, std::string> https_get(const std::string& url, std::size_t limit);

} // namespace lv::host
