#pragma once
// Time limits. Test builds multiply every limit by LUMAVELL_TEST_TIME_SCALE.

#include <chrono>

namespace lv::runtime {

// The limit as this build applies it.
std::chrono::milliseconds scaled(std::chrono::milliseconds limit);

} // namespace lv::runtime
