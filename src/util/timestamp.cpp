#include "util/timestamp.hpp"

#include <cstdio>
#include <ctime>

namespace lv {

std::string format_timestamp(std::chrono::system_clock::time_point time)
{
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    auto seconds = static_cast<std::time_t>(millis >= 0 ? millis / 1000 : (millis - 999) / 1000);
    int rest = static_cast<int>(millis - static_cast<long long>(seconds) * 1000);
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    // Room for any int the fields could hold, so optimised builds see no possible truncation.
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
        parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, rest);
    return text;
}

std::string timestamp_now()
{
    return format_timestamp(std::chrono::system_clock::now());
}

} // namespace lv
