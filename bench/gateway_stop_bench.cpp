// How soon a stopped reply lets go of its connection: the time from cancelling the stop token to
// the fake gateway seeing the connection closed, while the gateway holds its headers and while
// it is mid-stream. Every stop must close within 100 ms; the exit code says so.

#include "provider/gateway/gateway_client.hpp"
#include "support/fake_gateway.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace lv::provider;
using lv::testing::FakeResponse;
namespace sse = lv::testing::sse;
using Clock = std::chrono::steady_clock;

constexpr int trials = 40;
constexpr auto close_limit = 100ms;

ReplyRequest request()
{
    ReplyRequest request;
    request.model = "bench-model";
    request.messages.push_back(lv::Json { { "role", "user" }, { "content", "Hello" } });
    return request;
}

// One stop: returns the time from cancel to the close, or a negative value on failure.
double stop_once(bool mid_stream)
{
    lv::testing::FakeGateway fake;
    auto client = build_gateway_client(fake.url()).value();
    if (mid_stream)
        fake.queue_reply(FakeResponse::sse(sse::message_start() + sse::text_delta(0, "a")).then_stall());
    else
        fake.queue_reply(FakeResponse::sse(sse::text_reply({ "a" })).hold_headers_until_gone());
    lv::runtime::CancellationToken stop;
    std::promise<void> first;
    bool seen = false;
    auto done = std::async(std::launch::async, [&] {
        return client.stream_reply("token", request(), stop, [&](StreamEvent) -> lv::AppResult<void> {
            if (!seen) first.set_value();
            seen = true;
            return {};
        });
    });
    if (mid_stream) {
        if (first.get_future().wait_for(10s) != std::future_status::ready) return -1;
    } else if (!fake.wait_for_requests(1, 10s)) {
        return -1;
    }
    auto stopped_at = Clock::now();
    stop.cancel();
    auto result = done.get();
    auto gone = fake.wait_client_gone(0, 10s);
    if (result || !result.error().is(lv::AppError::Kind::Cancelled) || !gone) return -1;
    return std::chrono::duration<double, std::milli>(*gone - stopped_at).count();
}

bool report(const char* name, bool mid_stream)
{
    std::vector<double> times;
    for (int i = 0; i < trials; ++i) {
        double ms = stop_once(mid_stream);
        if (ms < 0) {
            std::printf("%s: a stop failed\n", name);
            return false;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    double worst = times.back();
    std::printf("%-24s median %.2f ms, 90th %.2f ms, worst %.2f ms (limit %lld ms)\n", name, times[times.size() / 2],
        times[times.size() * 9 / 10], worst, static_cast<long long>(close_limit.count()));
    return worst < static_cast<double>(close_limit.count());
}

} // namespace

int main()
{
    // Loopback never goes through a proxy from the environment.
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    bool held = report("stop while headers held", false);
    bool streaming = report("stop mid-stream", true);
    return held && streaming ? 0 : 1;
}
