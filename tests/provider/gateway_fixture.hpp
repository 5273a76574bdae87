/*
 * Gives gateway tests a real client wired to a fake gateway, and turns the client's callback
 * streaming into a value that holds the result and the events in order. A test queues its answer
 * on the fake before it streams.
 */
#pragma once
// A gateway client talking to a fresh fake gateway, and helpers to stream one reply through it.

#include "provider/gateway/gateway_client.hpp"
#include "provider/gateway/gateway_errors.hpp"
#include "provider/gateway/stream_reply.hpp"
#include "support/fake_gateway.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lv {
// GoogleTest finds PrintTo through the argument's namespace, so it has to stand in lv beside
// AppError.
inline void PrintTo(const AppError& error, std::ostream* os)
{
    *os << error.diagnostic();
}
} // namespace lv

namespace lv::provider {

namespace sse = lv::testing::sse;
using lv::testing::FakeResponse;

struct Streamed {
    AppResult<StopReason> result;
    std::vector<StreamEvent> events;
};

inline ReplyRequest hello_request(std::string model = "test-model")
{
    ReplyRequest request;
    request.model = std::move(model);
    request.messages.push_back(Json { { "role", "user" }, { "content", "Hello" } });
    return request;
}

inline AppError provider_error(std::string_view text)
{
    return AppError::provider(std::string(text));
}

class GatewayTest : public ::testing::Test {
protected:
    Streamed stream(std::string_view credential = "token", const runtime::CancellationToken& stop = {},
        const ReplyRequest& request = hello_request())
    {
        // The empty stop reason is only a placeholder until the call returns. Events that came
        // before a failure stay in the list.
        Streamed out { StopReason {}, {} };
        out.result = client.stream_reply(credential, request, stop, [&](StreamEvent event) -> AppResult<void> {
            out.events.push_back(std::move(event));
            return {};
        });
        return out;
    }

    // Streams one reply after queueing its answer.
    Streamed stream_answer(FakeResponse response)
    {
        fake.queue_reply(std::move(response));
        return stream();
    }

    // The client's initializer calls fake.url(), so fake must be declared first; it is also
    // destroyed last.
    lv::testing::FakeGateway fake;
    GatewayClient client { build_gateway_client(fake.url()).value() };
};

} // namespace lv::provider
