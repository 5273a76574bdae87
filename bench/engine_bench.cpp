// The conversation engine's cost per streamed megabyte, from a fake gateway on loopback to the reply
// sink (stream callback, row flushes, event serialisation, reply rows), beside the gateway client
// parsing the same stream into a callback that does nothing; and how long a stop takes to end a reply.
// The fake gateways run in child processes, so the process CPU time measured here is the backend's alone.
// Two store variants show what the store's commits cost: commits left unsynced, and the full-text
// triggers dropped (each flush rewrites the whole content, which the index then re-tokenises).
// The engine and the parse alternate, and each ratio is the median of the rounds' ratios. Fails
// when the engine adds more than half of the parse cost, or a stop takes longer than 200 ms.

#include "agent/agent_loop.hpp"
#include "agent/chat_sink.hpp"
#include "bench_support.hpp"
#include "db/conversations.hpp"
#include "db/database.hpp"
#include "db/projects.hpp"
#include "state/app_state.hpp"
#include "support/fake_gateway.hpp"
#include "support/temp_folder.hpp"
#include "workspace/open_project.hpp"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace sse = lv::testing::sse;
using Clock = std::chrono::steady_clock;

constexpr std::size_t delta_bytes = 32; // a few tokens per piece, as the gateway sends them
constexpr double allowed_ratio = 1.5;
constexpr int warm_up_rounds = 1;
constexpr int rounds = 5;
constexpr auto allowed_cancel = 200ms;
constexpr int cancel_rounds = 20;

// A typical answer of a few paragraphs, and about the longest reply the token limit allows.
struct ReplyShape {
    const char* name;
    std::size_t text_bytes;
    std::size_t per_megabyte() const { return 1024 * 1024 / text_bytes; }
};
constexpr std::array reply_shapes { ReplyShape { "typical", 4 * 1024 }, ReplyShape { "longest", 64 * 1024 } };

// Prose in 32-byte pieces, so the full-text index sees words as it would in a real reply; the body is
// cut into 16 KiB network writes.
lv::testing::FakeResponse prose_reply(std::size_t text_bytes)
{
    constexpr std::string_view prose = "The change moves the parser into its own module, keeps the old entry "
                                       "point as a thin wrapper and adds tests for every error path it reports. ";
    std::string text;
    while (text.size() < text_bytes)
        text += prose;
    text.resize(text_bytes);
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size(); at += delta_bytes)
        pieces.push_back(text.substr(at, delta_bytes));
    return lv::testing::FakeResponse::sse(sse::text_reply(pieces)).split_every(16 * 1024);
}

lv::testing::FakeResponse stalled_reply()
{
    return lv::testing::FakeResponse::sse(sse::message_start() + sse::text_start(0) + sse::text_delta(0, "Part"))
        .then_stall(std::chrono::seconds(30));
}

lv::testing::FakeResponse command_reply()
{
    return lv::testing::FakeResponse::sse(
        sse::tool_reply("", { { "toolu_1", "run_command", { R"({"command":"echo hi"})" } } }));
}

// A fake gateway in a child process that answers every reply request with `response`.
class GatewayProcess {
public:
    explicit GatewayProcess(const std::function<lv::testing::FakeResponse()>& response)
    {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(pipe_fds[0]);
            lv::testing::FakeGateway gateway;
            gateway.set_fallback("POST", "/v1/messages", response());
            std::uint16_t port = gateway.port();
            if (write(pipe_fds[1], &port, sizeof port) != sizeof port) _exit(1);
            for (;;)
                pause();
        }
        close(pipe_fds[1]);
        std::uint16_t port = 0;
        if (read(pipe_fds[0], &port, sizeof port) != sizeof port) throw std::runtime_error("fake gateway");
        close(pipe_fds[0]);
        url_ = "http://127.0.0.1:" + std::to_string(port);
    }
    ~GatewayProcess()
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& url() const { return url_; }

private:
    pid_t pid_ = -1;
    std::string url_;
};

// Serialises every event as the page's channel would, and can signal the first delta or question.
class BenchSink : public lv::agent::ChatSink {
public:
    explicit BenchSink(lv::agent::PendingPermissionMap pending)
        : pending_(std::move(pending))
    {
    }

    lv::AppResult<void> send_chat_event(const lv::agent::ChatEvent& event) override
    {
        bytes += lv::dump_json(lv::agent::to_json(event)).size();
        if (std::holds_alternative<lv::agent::DeltaEvent>(event) && on_first_delta) std::exchange(on_first_delta, {})();
        return {};
    }

    lv::agent::PendingPermissionAnswer ask_permission(lv::agent::PermissionRequest request) override
    {
        return lv::agent::PendingPermissionAnswer([this, request](const lv::runtime::CancellationToken& stop) {
            return lv::agent::wait_for_permission(
                pending_, request,
                [this](const lv::agent::PermissionRequest&) {
                    if (on_question) std::exchange(on_question, {})();
                    return true;
                },
                stop);
        });
    }

    std::size_t bytes = 0;
    std::function<void()> on_first_delta;
    std::function<void()> on_question;

private:
    lv::agent::PendingPermissionMap pending_;
};

enum class StoreVariant { as_shipped, unsynced, unindexed };

struct Engine {
    lv::testing::TempFolder home;
    lv::testing::TempFolder project_folder;
    std::unique_ptr<lv::AppState> state;

    // The variants show the share of the store's syncs and of its full-text index in the engine's cost.
    explicit Engine(const std::string& url, StoreVariant variant = StoreVariant::as_shipped)
    {
        auto connection = lv::db::open_database(home / ".lumavell/data.db");
        if (!connection) throw std::runtime_error(connection.error().message);
        if (variant == StoreVariant::unsynced && !connection->execute("PRAGMA synchronous = NORMAL"))
            throw std::runtime_error("synchronous");
        if (variant == StoreVariant::unindexed
            && !connection->execute("DROP TRIGGER messages_fts_insert; DROP TRIGGER messages_fts_update"))
            throw std::runtime_error("triggers");
        state = std::make_unique<lv::AppState>(lv::provider::build_gateway_client(url).value(), std::move(*connection));
    }

    std::string conversation(bool with_project = false)
    {
        auto db = state->db.lock().value();
        std::optional<std::string> project_id;
        if (with_project) project_id = lv::db::db_add_project(*db, project_folder.path()).value().id;
        return lv::db::db_create_conversation(*db, project_id).value().id;
    }

    std::shared_ptr<const lv::workspace::OpenProject> project()
    {
        auto row = [&] {
            auto db = state->db.lock().value();
            return lv::db::db_add_project(*db, project_folder.path()).value();
        }();
        auto opened = lv::workspace::open_project_folder(row.path).value();
        opened.id = row.id;
        opened.name = row.name;
        opened.path = row.path;
        return std::make_shared<const lv::workspace::OpenProject>(std::move(opened));
    }

    lv::AppResult<lv::db::Message> reply(const std::string& conversation, BenchSink& sink,
        lv::runtime::CancellationToken stop, std::shared_ptr<const lv::workspace::OpenProject> project = nullptr)
    {
        return lv::agent::run_agent(lv::agent::AgentRequest { conversation, "Write a long answer", "claude-bench",
            std::move(project), lv::agent::reply_time_limit, *state, state->gateway, sink, "bench-token", stop });
    }
};

// CPU time of this whole process in milliseconds: the engine's threads count, the gateway's
// children do not.
double process_milliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One streamed MiB parsed by the gateway client into a callback that does nothing, in CPU ms.
class GatewayParse {
public:
    GatewayParse(const GatewayProcess& gateway, ReplyShape shape)
        : client_(lv::provider::build_gateway_client(gateway.url()).value())
        , shape_(shape)
    {
    }

    double operator()()
    {
        lv::provider::ReplyRequest request { "claude-bench",
            { lv::Json {
                { "role", "user" }, { "content", { { { "type", "text" }, { "text", "Write a long answer" } } } } } },
            {}, std::nullopt };
        double start = process_milliseconds();
        for (std::size_t i = 0; i < shape_.per_megabyte(); ++i) {
            lv::runtime::CancellationToken stop;
            auto result = client_.stream_reply("bench-token", request, stop, [this](lv::provider::StreamEvent event) {
                if (auto delta = std::get_if<lv::provider::TextDelta>(&event)) text_ += delta->text.size();
                return lv::AppResult<void> {};
            });
            if (!result) throw std::runtime_error(result.error().message());
        }
        double spent = process_milliseconds() - start;
        benchmark::DoNotOptimize(text_);
        return spent;
    }

private:
    lv::provider::GatewayClient client_;
    ReplyShape shape_;
    std::size_t text_ = 0;
};

// One streamed MiB through the engine into its reply rows, in CPU ms, each run in a new store;
// the store and the conversations it answers in are made before the clock starts.
class EngineStream {
public:
    EngineStream(const GatewayProcess& gateway, ReplyShape shape, StoreVariant variant)
        : gateway_(gateway)
        , shape_(shape)
        , variant_(variant)
    {
    }

    double operator()()
    {
        Engine engine(gateway_.url(), variant_);
        BenchSink sink(engine.state->pending_permissions);
        std::vector<std::string> conversations;
        for (std::size_t i = 0; i < shape_.per_megabyte(); ++i)
            conversations.push_back(engine.conversation());
        double start = process_milliseconds();
        for (const auto& conversation : conversations) {
            auto row = engine.reply(conversation, sink, {});
            if (!row || row->status != lv::db::MessageStatus::Complete) throw std::runtime_error("reply failed");
        }
        return process_milliseconds() - start;
    }

private:
    const GatewayProcess& gateway_;
    ReplyShape shape_;
    StoreVariant variant_;
};

// Stops each reply shortly after it streams its first piece or asks its question; the times from the
// stop to the reply's end, sorted.
std::vector<double> cancel_latencies(GatewayProcess& gateway, bool at_question)
{
    Engine engine(gateway.url());
    std::vector<double> millis;
    for (int round = 0; round < cancel_rounds; ++round) {
        BenchSink sink(engine.state->pending_permissions);
        lv::runtime::CancellationToken stop;
        Clock::time_point stopped_at;
        auto fire = [&stopped_at, stop] {
            std::thread([&stopped_at, stop] {
                std::this_thread::sleep_for(20ms);
                stopped_at = Clock::now();
                stop.cancel();
            }).detach();
        };
        (at_question ? sink.on_question : sink.on_first_delta) = fire;
        auto conversation = engine.conversation(at_question);
        auto row = engine.reply(conversation, sink, stop, at_question ? engine.project() : nullptr);
        auto ended = Clock::now();
        if (!row || !row->error_message) throw std::runtime_error("the stop did not end the reply");
        millis.push_back(std::chrono::duration<double, std::milli>(ended - stopped_at).count());
    }
    std::sort(millis.begin(), millis.end());
    return millis;
}

} // namespace

int main()
{
    // Children first, while this process has no thread of its own yet.
    std::vector<std::unique_ptr<GatewayProcess>> prose_gateways;
    for (auto shape : reply_shapes)
        prose_gateways.push_back(std::make_unique<GatewayProcess>([shape] { return prose_reply(shape.text_bytes); }));
    GatewayProcess stalled(stalled_reply);
    GatewayProcess commands(command_reply);

    struct Variant {
        const char* name;
        StoreVariant store;
        bool held; // to the limit; the other variants are shown for scale
    };
    constexpr std::array variants { Variant { "engine", StoreVariant::as_shipped, true },
        Variant { "engine_unsynced", StoreVariant::unsynced, false },
        Variant { "engine_unindexed", StoreVariant::unindexed, false } };

    bool within = true;
    for (std::size_t i = 0; i < reply_shapes.size(); ++i) {
        ReplyShape shape = reply_shapes[i];
        GatewayParse gateway(*prose_gateways[i], shape);
        for (const auto& variant : variants) {
            EngineStream engine(*prose_gateways[i], shape, variant.store);
            std::string title = std::string(variant.name) + ", per streamed MiB of " + shape.name + " replies ("
                + std::to_string(shape.per_megabyte()) + " of " + std::to_string(shape.text_bytes / 1024) + " KiB in "
                + std::to_string(delta_bytes) + "-byte pieces), process CPU time";
            lv::bench::Comparison comparison { title, variant.name, "gateway parse alone", "ms",
                variant.held ? std::optional(allowed_ratio) : std::nullopt };
            within = lv::bench::report(comparison, lv::bench::alternate(warm_up_rounds, rounds, engine, gateway))
                && within;
            std::printf("\n");
        }
    }

    for (auto [label, gateway, at_question] : { std::tuple { "stop while streaming", &stalled, false },
             std::tuple { "stop while asking", &commands, true } }) {
        auto millis = cancel_latencies(*gateway, at_question);
        double median = millis[millis.size() / 2];
        double worst = millis.back();
        bool fast = worst <= std::chrono::duration<double, std::milli>(allowed_cancel).count();
        std::printf("  %-21s median %6.2f ms   worst %6.2f ms   (allowed %lld ms)%s\n", label, median, worst,
            static_cast<long long>(allowed_cancel.count()), fast ? "" : "  TOO SLOW");
        within = within && fast;
    }
    return within ? 0 : 1;
}
