#pragma once
// The life of the process: start-up, the window event loop and exit.

namespace lv::app {

// Called by main and nothing else; never returns.
[[noreturn]] void run();

} // namespace lv::app
