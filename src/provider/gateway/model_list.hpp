#pragma once
// The gateway's model list, read page by page.

#include "provider/gateway/gateway_client.hpp"
#include "provider/gateway/model_provider.hpp"
#include "util/app_error.hpp"
#include "util/json.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::provider {

inline constexpr std::size_t model_id_limit = 128;
inline constexpr int model_page_limit = 10;
inline constexpr std::string_view model_page_size = "100";

// One answer of "/v1/models".
struct ModelPage {
    std::vector<Model> data;
    bool has_more = false;
    std::optional<std::string> last_id; // the cursor of the next page; absent or null is none
};

// Decodes one page from its body text: the keys named are required (last_id optional) and may
// not be given twice; other keys are ignored. nullopt when the text is no valid page.
std::optional<ModelPage> decode_model_page(std::string_view body);

// Appends the models of a page whose id is 1 to 128 bytes long.
void keep_valid_models(std::vector<Model>& list, const std::vector<Model>& page);

// Every model, following the cursor for at most 10 pages, each within 30 seconds.
AppResult<std::vector<Model>> fetch_models(const GatewayClient& client, std::string_view credential);

} // namespace lv::provider
