#include "app/app_setup.hpp"

#include "db/database.hpp"
#include "platform/home_folder.hpp"

namespace lv::app {

std::expected<std::filesystem::path, std::string> database_path()
{
    auto folder = platform::data_folder();
    if (!folder) return std::unexpected(std::string("Could not locate the home directory"));
    return *folder / "data.db";
}

std::expected<std::unique_ptr<AppState>, std::string> build_app_state()
{
    auto path = database_path();
    if (!path) return std::unexpected(path.error());
    auto connection = db::open_database(*path);
    if (!connection) return std::unexpected(connection.error().message);
    if (auto recovered = db::recover_interrupted_replies(*connection); !recovered)
        return std::unexpected(recovered.error().message());
    auto state = new_app_state(std::move(*connection));
    if (!state) return std::unexpected(state.error().message());
    return std::move(*state);
}

void close_terminals_at_exit(AppState& state)
{
    auto terminals = state.terminals.lock();
    if (!terminals) return;
    // Sessions are dropped after the lock is released, so a shell's own teardown never runs under it.
    Terminals ending = std::move(**terminals);
    (*terminals)->clear();
    terminals->release();
}

} // namespace lv::app
