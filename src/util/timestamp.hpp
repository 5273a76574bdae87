#pragma once
// ISO-8601 UTC time stamps with milliseconds, as the store writes them: 2026-01-02T03:04:05.678Z.

#include <chrono>
#include <string>

namespace lv {

std::string format_timestamp(std::chrono::system_clock::time_point time);
std::string timestamp_now();

} // namespace lv
