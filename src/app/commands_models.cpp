/*
 * Offers the single command list_models, which takes no arguments, gets the models from the ipc
 * layer and answers with their JSON.
 */
#include "app/command_areas.hpp"
#include "ipc/models.hpp"
#include "util/try.hpp"

namespace lv::app {

namespace {

CommandOutcome list_models(CommandContext& c)
{
    auto models = TRY(ipc::list_models(c.state));
    return ipc::to_json(models);
}

constexpr CommandSpec commands[] = { { "list_models", Runs::Task, list_models } };

} // namespace

std::span<const CommandSpec> model_commands()
{
    return commands;
}

} // namespace lv::app
