#pragma once
// AppState: the one application state every command receives; each member behind its own lock.

#include "db/sqlite.hpp"
#include "provider/gateway/gateway_client.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/guarded.hpp"
#include "runtime/oneshot.hpp"
#include "terminal/terminal_session.hpp"
#include "util/app_error.hpp"
#include "workspace/open_project.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lv::agent {
enum class PermissionDecision; // the user's answer, with the permission questions in agent/
}

namespace lv {

// A permission question waiting for its answer. `ticket` tells apart two waiters of the same id.
struct PendingPermission {
    std::uint64_t ticket = 0;
    runtime::OneShotSender<agent::PermissionDecision> answer;
};

using ActiveReplies = std::map<std::string, runtime::CancellationToken>;
using PendingPermissions = std::map<std::string, PendingPermission>;
using Terminals = std::map<std::string, std::shared_ptr<terminal::TerminalSession>>;

struct AppState {
    provider::GatewayClient gateway;
    std::shared_ptr<runtime::Guarded<ActiveReplies>> active_replies;
    std::shared_ptr<runtime::Guarded<std::shared_ptr<const workspace::OpenProject>>> open_project;
    std::shared_ptr<runtime::Guarded<PendingPermissions>> pending_permissions;
    runtime::Guarded<db::Connection> db;
    runtime::Guarded<std::vector<provider::Model>> models;
    runtime::Guarded<Terminals> terminals;
    runtime::Guarded<std::set<std::string>> edit_allow_keys;

    AppState(provider::GatewayClient gateway, db::Connection connection);
};

// Builds the gateway client first; if that fails the connection is closed and the error returned.
AppResult<std::unique_ptr<AppState>> new_app_state(db::Connection connection);

using DatabaseGuard = runtime::Guarded<db::Connection>::Guard;

// Takes the database lock; a poisoned lock is StateUnavailable.
AppResult<DatabaseGuard> lock_database(AppState& state);

} // namespace lv
