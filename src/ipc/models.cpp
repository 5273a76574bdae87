/*
 * Refreshes the shared model cache and turns a model list into JSON. list_models empties the
 * cache, fetches, then stores a copy.
 */
#include "ipc/models.hpp"

#include "platform/credential.hpp"
#include "state/app_state.hpp"
#include "util/try.hpp"

namespace lv::ipc {

AppResult<std::vector<provider::Model>> list_models(AppState& state)
{
    auto credential = TRY(platform::read_gateway_credential());
    {
        // Until the refresh succeeds no model may be sent.
        auto models = TRY(state.models.lock());
        // The block ends the guard here, so the cache is not locked during the fetch and can be
        // locked again afterwards.
        models->clear();
    }
    auto fetched = TRY(state.gateway.fetch_models(credential));
    auto models = TRY(state.models.lock());
    *models = fetched;
    return fetched;
}

RecordJson to_json(const std::vector<provider::Model>& models)
{
    RecordJson list = RecordJson::array();
    for (const auto& model : models) {
        RecordJson record = RecordJson::object();
        record["id"] = model.id;
        record["display_name"] = model.display_name;
        list.push_back(std::move(record));
    }
    return list;
}

} // namespace lv::ipc
