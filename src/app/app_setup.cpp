#include "app/app_setup.hpp"

#include "agent/running_replies.hpp"
#include "db/database.hpp"
#include "platform/home_folder.hpp"
#include "platform/supervised_child.hpp"

#include <chrono>
#include <thread>

namespace lv::app {

namespace {

using Clock = std::chrono::steady_clock;

// How long exit waits for stopped replies to write their end, and then for the processes of
// commands and terminals to be gone.
constexpr auto reply_end_wait = std::chrono::seconds(5);
constexpr auto process_end_wait = std::chrono::seconds(5);
constexpr auto reply_end_poll = std::chrono::milliseconds(10);

bool replies_running(AppState& state)
{
    auto replies = state.active_replies->lock();
    return replies && !(*replies)->empty();
}

} // namespace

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

void end_work_at_exit(AppState& state)
{
    if (agent::cancel_all_active_replies(*state.active_replies)) {
        auto until = Clock::now() + reply_end_wait;
        while (replies_running(state) && Clock::now() < until)
            std::this_thread::sleep_for(reply_end_poll);
    }
    close_terminals_at_exit(state);
    platform::end_supervised_children(Clock::now() + process_end_wait);
}

} // namespace lv::app
