/*
 * Multiplies limits by one factor, which is 1.0 unless a build with test hooks finds a positive
 * number in the environment.
 */
#include "runtime/time_limits.hpp"

#include <cstdlib>
#include <string>

namespace lv::runtime {

namespace {

double time_scale()
{
#ifdef LUMAVELL_TEST_HOOKS
    if (const char* text = std::getenv("LUMAVELL_TEST_TIME_SCALE")) {
        char* end = nullptr;
        double value = std::strtod(text, &end);
        // Text without a leading number, zero and negative values fall back to 1.0.
        if (end != text && value > 0) return value;
    }
#endif
    return 1.0;
}

} // namespace

std::chrono::milliseconds scaled(std::chrono::milliseconds limit)
{
    // Read once, at the first call. The product is cut to whole milliseconds: 5 ms at 0.5 gives 2
    // ms.
    static const double scale = time_scale();
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(limit.count()) * scale));
}

} // namespace lv::runtime
