#include "provider/gateway/gateway_client.hpp"

namespace lv::provider {

AppResult<GatewayClient> build_gateway_client()
{
    GatewayClient client;
    client.base_url = LUMAVELL_GATEWAY_URL;
    return client;
}

} // namespace lv::provider
