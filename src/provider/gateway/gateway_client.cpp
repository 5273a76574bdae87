/*
 * Turns a configured address into a ready GatewayClient: the address is checked first, then an
 * HTTP engine is created, and the client takes over both. An address that fails the check and an
 * engine that cannot be created give the same error. The client's two operations hand themselves
 * to the free functions of the same name, which can reach the address and the engine through it.
 */
#include "provider/gateway/gateway_client.hpp"

#include "provider/gateway/gateway_errors.hpp"
#include "provider/gateway/model_list.hpp"
#include "provider/gateway/stream_reply.hpp"
#include "runtime/time_limits.hpp"

#include <cstdlib>

namespace lv::provider {

namespace {

using namespace std::chrono_literals;

constexpr auto connect_timeout = 15s;

static_assert(std::string_view(LUMAVELL_GATEWAY_URL).starts_with("https://"),
    "the gateway address is \"https://\" followed by a host");

#ifdef LUMAVELL_TEST_HOOKS
constexpr bool plain_http_allowed = true;
#else
constexpr bool plain_http_allowed = false;
#endif

// An IPv6 host keeps its brackets here, which is how checked_base_url cuts it out.
bool is_loopback(std::string_view host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// Scheme and host (with an optional port), nothing after it. Plain http only to loopback, and
// only in test builds: the credential never crosses a network in the clear.
std::optional<std::string> checked_base_url(std::string_view url)
{
    while (url.ends_with('/'))
        url.remove_suffix(1);
    bool plain = url.starts_with("http://");
    if (!url.starts_with("https://") && !(plain && plain_http_allowed)) return std::nullopt;
    std::string_view authority = url.substr(url.find("://") + 3);
    // An "@" would put user information before the host, and the loopback test below would then
    // look at the wrong text.
    if (authority.empty() || authority.find_first_of("/?#@ ") != std::string_view::npos) return std::nullopt;
    std::string_view host = authority;
    if (host.starts_with('[')) {
        // "[::1]:8080" is cut after the bracket to "[::1]"; cutting at the first colon would leave
        // just "[".
        auto close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = host.substr(0, close + 1);
    } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    if (host.empty() || (plain && !is_loopback(host))) return std::nullopt;
    return std::string(url);
}

} // namespace

GatewayClient::GatewayClient(std::string base_url, std::shared_ptr<HttpEngine> http)
    : base_url_(std::move(base_url))
    , http_(std::move(http))
{
}

AppResult<std::vector<Model>> GatewayClient::fetch_models(std::string_view credential) const
{
    // The namespace is needed: the bare name would find this member function.
    return provider::fetch_models(*this, credential);
}

AppResult<StopReason> GatewayClient::stream_reply(std::string_view credential, const ReplyRequest& request,
    const runtime::CancellationToken& stop, const StreamEventCallback& on_event) const
{
    return provider::stream_reply(*this, credential, request, stop, on_event);
}

AppResult<GatewayClient> build_gateway_client(std::string base_url)
{
    auto url = checked_base_url(base_url);
    if (!url) return std::unexpected(unreachable_error());
    auto engine = HttpEngine::create(HttpEngineSettings { runtime::scaled(connect_timeout), plain_http_allowed });
    if (!engine) return std::unexpected(unreachable_error());
    return GatewayClient(std::move(*url), std::move(*engine));
}

AppResult<GatewayClient> build_gateway_client()
{
#ifdef LUMAVELL_TEST_HOOKS
    if (const char* url = std::getenv("LUMAVELL_GATEWAY_URL")) return build_gateway_client(std::string(url));
#endif
    return build_gateway_client(std::string(LUMAVELL_GATEWAY_URL));
}

} // namespace lv::provider
