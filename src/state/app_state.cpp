/*
 * Assembles the application state and gives access to its database. The members behind shared
 * pointers are created here, so none of those pointers starts null, though the project pointer
 * inside open_project does.
 */
#include "state/app_state.hpp"

#include "util/try.hpp"

namespace lv {

AppState::AppState(provider::GatewayClient gateway_client, db::Connection connection)
    : gateway(std::move(gateway_client))
    , active_replies(std::make_shared<runtime::Guarded<ActiveReplies>>())
    , open_project(std::make_shared<runtime::Guarded<std::shared_ptr<const workspace::OpenProject>>>())
    , pending_permissions(std::make_shared<runtime::Guarded<PendingPermissions>>())
    , db(std::move(connection))
{
}

AppResult<std::unique_ptr<AppState>> new_app_state(db::Connection connection)
{
    auto gateway = TRY(provider::build_gateway_client());
    return std::make_unique<AppState>(std::move(gateway), std::move(connection));
}

AppResult<DatabaseGuard> lock_database(AppState& state)
{
    // The guard refers to `state.db`, so the state must outlive it.
    return state.db.lock();
}

} // namespace lv
