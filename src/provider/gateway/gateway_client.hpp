#pragma once
// The one client of the model gateway: base address and HTTP engine.

#include "app/app_error.hpp"

#include <expected>
#include <memory>
#include <string>

namespace lv::provider {

// One model offered by the gateway.
struct Model {
    std::string id;
    std::string display_name;
    bool operator==(const Model&) const = default;
};

class GatewayClient {
public:
    std::string base_url;
};

// Builds the client from the build's gateway address.
AppResult<GatewayClient> build_gateway_client();

} // namespace lv::provider
