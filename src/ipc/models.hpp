#pragma once
// Body of list_models: refreshes the cached model list from the gateway.

#include "provider/gateway/model_provider.hpp"
#include "util/app_error.hpp"
#include "util/json.hpp"

#include <expected>
#include <vector>

namespace lv {
struct AppState;
}

namespace lv::ipc {

// Empties AppState.models, fetches every model and caches a copy; a failure leaves the cache empty.
AppResult<std::vector<provider::Model>> list_models(AppState& state);

// [{"id", "display_name"}, ...] in the order given.
RecordJson to_json(const std::vector<provider::Model>& models);

} // namespace lv::ipc
