#include "app/command_areas.hpp"

namespace lv::app {

std::span<const CommandSpec> model_commands()
{
    return {};
}

} // namespace lv::app
