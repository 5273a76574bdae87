#pragma once
// The commands of each area, registered as their bodies land.

#include "app/dispatcher.hpp"

#include <span>

namespace lv::app {

std::span<const CommandSpec> chat_commands(); // workspace, conversations, messages, theme, rules
std::span<const CommandSpec> model_commands(); // list_models
std::span<const CommandSpec> reply_commands(); // send_message, cancelling, permission answers
std::span<const CommandSpec> skill_commands(); // skills
std::span<const CommandSpec> project_commands(); // projects and project files
std::span<const CommandSpec> terminal_commands(); // terminals
std::span<const CommandSpec> git_commands(); // git

} // namespace lv::app
