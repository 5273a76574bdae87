#include "app/startup.hpp"

#include "app/app_setup.hpp"

#include <cstdio>
#include <cstdlib>

namespace lv::app {

void run()
{
    // The window arrives with the host layer; until then the program only prepares its store.
    auto state = build_app_state();
    if (!state) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", state.error().c_str());
        std::exit(1);
    }
    std::exit(0);
}

} // namespace lv::app
