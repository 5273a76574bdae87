#pragma once
// Reaching the GTK main thread from any other thread.

#include <functional>

namespace lv::host::gtk {

// Runs the job on the main thread, from the main loop, after the caller returns.
void post_to_main(std::function<void()> job);

// True on the thread that runs the main loop.
bool on_main_thread();

} // namespace lv::host::gtk
