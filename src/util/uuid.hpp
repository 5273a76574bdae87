#pragma once
// Random version-4 UUIDs in lowercase hyphenated text.

#include <string>

namespace lv {

std::string new_uuid();

} // namespace lv
