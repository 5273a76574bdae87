#pragma once
// The one client of the model gateway: its base address and the shared HTTP engine.

#include "provider/gateway/http_engine.hpp"
#include "provider/gateway/model_provider.hpp"
#include "util/app_error.hpp"

#include <expected>
#include <memory>
#include <string>

namespace lv::provider {

// Built once at start-up and read-only afterwards; copies share one engine and its connection pool.
// It holds no credential: every operation is given one.
class GatewayClient : public ModelProvider {
public:
    GatewayClient(std::string base_url, std::shared_ptr<HttpEngine> http);

    // Scheme and host, no trailing slash; request paths are appended to it as they are.
    const std::string& base_url() const { return base_url_; }
    HttpEngine& http() const { return *http_; }

    AppResult<std::vector<Model>> fetch_models(std::string_view credential) const override;
    AppResult<StopReason> stream_reply(std::string_view credential, const ReplyRequest& request,
        const runtime::CancellationToken& stop, const StreamEventCallback& on_event) const override;

private:
    std::string base_url_;
    std::shared_ptr<HttpEngine> http_;
};

// The client of the build's gateway address (test builds: LUMAVELL_GATEWAY_URL when set).
// Fails with "Could not reach Lumavell." when the HTTP engine cannot be built.
AppResult<GatewayClient> build_gateway_client();

// A client of the given address: "https://" and a host; test builds also take "http://" to loopback.
AppResult<GatewayClient> build_gateway_client(std::string base_url);

} // namespace lv::provider
