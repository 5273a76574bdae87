#include "app/command_areas.hpp"

namespace lv::app {

std::span<const CommandSpec> skill_commands()
{
    return {};
}

} // namespace lv::app
