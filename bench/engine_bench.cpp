// The conversation engine's cost per streamed megabyte, from a fake gateway on loopback to the reply
// sink (stream callback, row flushes, event serialisation, reply rows), beside the gateway client
// parsing the same stream into a callback that does nothing; and how long a stop takes to end a reply.
// The fake gateways run in child processes, so the process CPU time measured here is the backend's alone.
// Fails when the engine adds more than half of the parse cost, or a stop takes longer than 200 ms.

#include "agent/agent_loop.hpp"
#include "agent/chat_sink.hpp"
#include "app/app_state.hpp"
#include "db/conversations.hpp"
#include "db/database.hpp"
#include "db/projects.hpp"
#include "support/fake_gateway.hpp"
#include "support/temp_folder.hpp"
#include "workspace/open_project.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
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

constexpr std::size_t reply_text_bytes = 64 * 1024; // about the longest reply the token limit allows
constexpr std::size_t replies_per_megabyte = 1024 * 1024 / reply_text_bytes;
constexpr std::size_t delta_bytes = 32; // a few tokens per piece, as the gateway sends them
constexpr double allowed_ratio = 1.5;
constexpr auto allowed_cancel = 200ms;
constexpr int cancel_rounds = 20;

// One reply of 64 KiB of text in 32-byte pieces, its body cut into 16 KiB network writes.
lv::testing::FakeResponse long_reply()
{
    std::vector<std::string> pieces;
    std::string piece;
    for (std::size_t i = 0; i < delta_bytes; ++i)
        piece += static_cast<char>('a' + i % 26);
    for (std::size_t i = 0; i < reply_text_bytes / delta_bytes; ++i)
        pieces.push_back(piece);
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
    explicit GatewayProcess(lv::testing::FakeResponse (*response)())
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

struct Engine {
    lv::testing::TempFolder home;
    lv::testing::TempFolder project_folder;
    std::unique_ptr<lv::AppState> state;

    // `sync_each_commit` false leaves commits to the write-ahead log unsynced, to show the share of the
    // store's syncs in the engine's cost.
    explicit Engine(const std::string& url, bool sync_each_commit = true)
    {
        auto connection = lv::db::open_database(home / ".lumavell/data.db");
        if (!connection) throw std::runtime_error(connection.error().message);
        if (!sync_each_commit && !connection->execute("PRAGMA synchronous = NORMAL"))
            throw std::runtime_error("synchronous");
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

GatewayProcess* long_gateway = nullptr;

void gateway_parse(benchmark::State& state)
{
    auto client = lv::provider::build_gateway_client(long_gateway->url()).value();
    lv::provider::ReplyRequest request { "claude-bench",
        { lv::Json {
            { "role", "user" }, { "content", { { { "type", "text" }, { "text", "Write a long answer" } } } } } },
        {}, std::nullopt };
    std::size_t text = 0;
    for (auto _ : state)
        for (std::size_t i = 0; i < replies_per_megabyte; ++i) {
            lv::runtime::CancellationToken stop;
            auto result = client.stream_reply("bench-token", request, stop, [&](lv::provider::StreamEvent event) {
                if (auto delta = std::get_if<lv::provider::TextDelta>(&event)) text += delta->text.size();
                return lv::AppResult<void> {};
            });
            if (!result) throw std::runtime_error(result.error().message());
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(text));
}

void engine_stream(benchmark::State& state, bool sync_each_commit)
{
    Engine engine(long_gateway->url(), sync_each_commit);
    BenchSink sink(engine.state->pending_permissions);
    std::size_t text = 0;
    for (auto _ : state)
        for (std::size_t i = 0; i < replies_per_megabyte; ++i) {
            state.PauseTiming();
            auto conversation = engine.conversation();
            state.ResumeTiming();
            auto row = engine.reply(conversation, sink, {});
            if (!row || row->status != lv::db::MessageStatus::Complete) throw std::runtime_error("reply failed");
            text += row->content.size();
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(text));
}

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

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (auto& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                cpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
                real[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
    }
    std::map<std::string, double> cpu;
    std::map<std::string, double> real;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Children first, while this process has no thread of its own yet.
    GatewayProcess long_replies(long_reply);
    GatewayProcess stalled(stalled_reply);
    GatewayProcess commands(command_reply);
    long_gateway = &long_replies;

    for (auto [name, body] : std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>> {
             { "stream_1MiB/gateway", gateway_parse },
             { "stream_1MiB/engine", [](benchmark::State& state) { engine_stream(state, true); } },
             { "stream_1MiB/engine_unsynced", [](benchmark::State& state) { engine_stream(state, false); } },
         })
        benchmark::RegisterBenchmark(name, body)
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->Repetitions(5);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    double gateway_cpu = reporter.cpu["stream_1MiB/gateway"];
    double engine_cpu = reporter.cpu["stream_1MiB/engine"];
    double gateway_real = reporter.real["stream_1MiB/gateway"];
    double engine_real = reporter.real["stream_1MiB/engine"];
    double unsynced_cpu = reporter.cpu["stream_1MiB/engine_unsynced"];
    double unsynced_real = reporter.real["stream_1MiB/engine_unsynced"];
    bool within = true;
    if (gateway_cpu > 0) {
        double ratio = engine_cpu / gateway_cpu;
        std::printf("\nper streamed MiB (%zu replies of %zu KiB in %zu-byte pieces):\n", replies_per_megabyte,
            reply_text_bytes / 1024, delta_bytes);
        std::printf("  gateway parse alone   cpu %8.2f ms   wall %8.2f ms\n", gateway_cpu, gateway_real);
        std::printf("  engine to the sink    cpu %8.2f ms   wall %8.2f ms\n", engine_cpu, engine_real);
        std::printf("  engine adds           cpu %8.2f ms   wall %8.2f ms   cpu ratio %.2f (allowed %.1f)%s\n",
            engine_cpu - gateway_cpu, engine_real - gateway_real, ratio, allowed_ratio,
            ratio > allowed_ratio ? "  TOO SLOW" : "");
        std::printf("  (store unsynced       cpu %8.2f ms   wall %8.2f ms   cpu ratio %.2f)\n", unsynced_cpu,
            unsynced_real, unsynced_cpu / gateway_cpu);
        within = ratio <= allowed_ratio;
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
    benchmark::Shutdown();
    return within ? 0 : 1;
}
