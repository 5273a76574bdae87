// The conversation engine's cost per streamed megabyte, from a fake gateway on loopback to the reply
// sink (stream callback, row flushes, event serialisation, reply rows), beside its floor: the work a
// reply requires done directly, without the engine. The floor parses the same stream with the gateway
// client and runs the same statements through SQLite on a store opened as the app opens it: the
// reads and the inserts that begin a reply, an UPDATE of the reply row at each point where the
// engine flushes it (500 ms or 4,096 bytes), the statements that finish it, with the full-text
// triggers maintaining the index as they do for the engine; and it writes the JSON of every event
// the page is sent. How far the floor lies above the gateway parse alone is shown too, and how
// long a stop takes to end a reply. The fake gateways run in child processes, so the process CPU
// time measured here is the backend's alone. Each side alternates with the other and each ratio
// is the median of the rounds' ratios. Fails when the engine adds more than half of its floor's
// cost, or a stop takes longer than 200 ms.

#include "agent/agent_loop.hpp"
#include "agent/chat_sink.hpp"
#include "bench_support.hpp"
#include "db/conversations.hpp"
#include "db/database.hpp"
#include "db/projects.hpp"
#include "state/app_state.hpp"
#include "support/fake_gateway.hpp"
#include "support/temp_folder.hpp"
#include "util/json_text.hpp"
#include "util/uuid.hpp"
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
#include <sqlite3.h>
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

struct Engine {
    lv::testing::TempFolder home;
    lv::testing::TempFolder project_folder;
    std::unique_ptr<lv::AppState> state;

    explicit Engine(const std::string& url)
    {
        auto connection = lv::db::open_database(home / ".lumavell/data.db");
        if (!connection) throw std::runtime_error(connection.error().message);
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
    EngineStream(const GatewayProcess& gateway, ReplyShape shape)
        : gateway_(gateway)
        , shape_(shape)
    {
    }

    double operator()()
    {
        Engine engine(gateway_.url());
        BenchSink sink(engine.state->pending_permissions);
        std::vector<std::string> conversations;
        for (std::size_t i = 0; i < shape_.per_megabyte(); ++i)
            conversations.push_back(engine.conversation());
        double start = process_milliseconds();
        for (const auto& conversation : conversations) {
            auto row = engine.reply(conversation, sink, {});
            if (!row || row->status != lv::db::MessageStatus::Complete) throw std::runtime_error("reply failed");
        }
        double spent = process_milliseconds() - start;
        rows_changed = sqlite3_total_changes64((*engine.state->db.lock().value()).handle());
        return spent;
    }

    // Rows the last run inserted, updated or deleted, the triggers' included.
    std::int64_t rows_changed = 0;

private:
    const GatewayProcess& gateway_;
    ReplyShape shape_;
};

// One prepared statement of the floor, reset after each run.
class Raw {
public:
    Raw(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    Raw(const Raw&) = delete;
    ~Raw() { sqlite3_finalize(statement_); }

    Raw& text(int index, std::string_view value)
    {
        sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
        return *this;
    }
    Raw& integer(int index, std::int64_t value)
    {
        sqlite3_bind_int64(statement_, index, value);
        return *this;
    }
    // Steps to the end, reading every column of every row; answers the bytes read.
    std::size_t run()
    {
        std::size_t bytes = 0;
        int rc;
        while ((rc = sqlite3_step(statement_)) == SQLITE_ROW)
            for (int column = 0; column < sqlite3_column_count(statement_); ++column)
                if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) {
                    benchmark::DoNotOptimize(sqlite3_column_text(statement_, column));
                    bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
                } else {
                    bytes += static_cast<std::size_t>(sqlite3_column_int64(statement_, column));
                }
        if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(statement_)));
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
        return bytes;
    }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// The statements of one reply without tools, in the engine's order.
struct ReplyStatements {
    explicit ReplyStatements(sqlite3* db)
        : db(db)
    {
    }
    sqlite3* db;
    Raw system_row { db,
        "SELECT content FROM messages WHERE conversation_id = ?1 AND role = 'system' ORDER BY rowid LIMIT 1" };
    Raw skills { db, "SELECT id, name, description, instructions, always_on, updated_at FROM skills ORDER BY name" };
    Raw conversation { db,
        "SELECT id, title, created_at, updated_at, project_id, pinned FROM conversations WHERE id = ?1" };
    Raw history { db,
        "SELECT id, conversation_id, role, content, model, status, error_message, input_tokens, output_tokens, "
        "blocks FROM messages WHERE conversation_id = ?1 ORDER BY rowid" };
    Raw begin { db, "BEGIN DEFERRED" };
    Raw commit { db, "COMMIT" };
    Raw user_row { db,
        "INSERT INTO messages(id, conversation_id, parent_id, role, content) VALUES (?1, ?2, ?3, 'user', ?4)" };
    Raw assistant_row { db,
        "INSERT INTO messages(id, conversation_id, parent_id, role, content, provider, model, status) VALUES (?1, "
        "?2, ?3, 'assistant', '', 'lumavell', ?4, 'streaming')" };
    Raw title { db,
        "UPDATE conversations SET title = CASE WHEN title = 'New conversation' THEN ?1 ELSE title END, updated_at = "
        "strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = ?2" };
    Raw audit { db, "INSERT INTO audit_log(actor, action, target, result) VALUES (?1, ?2, ?3, ?4)" };
    Raw flush { db, "UPDATE messages SET content = ?1 WHERE id = ?2 AND status = 'streaming'" };
    Raw finish { db,
        "UPDATE messages SET content = ?1, status = ?2, error_message = ?3, input_tokens = ?4, output_tokens = ?5, "
        "blocks = ?6 WHERE id = ?7" };
    Raw touch { db, "UPDATE conversations SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = ?1" };
};

// The JSON of a stored message as the page is sent it, written directly.
void append_message(std::string& out, std::string_view id, std::string_view conversation, std::string_view role,
    std::string_view content, std::optional<std::string_view> model, std::string_view status)
{
    out += R"({"id":)";
    lv::append_json_string(out, id);
    out += R"(,"conversationId":)";
    lv::append_json_string(out, conversation);
    out += R"(,"role":)";
    lv::append_json_string(out, role);
    out += R"(,"content":)";
    lv::append_json_string(out, content);
    out += R"(,"model":)";
    if (model)
        lv::append_json_string(out, *model);
    else
        out += "null";
    out += R"(,"status":)";
    lv::append_json_string(out, status);
    out += R"(,"errorMessage":null,"inputTokens":null,"outputTokens":null,"blocks":null})";
}

// One streamed MiB with the work each reply requires, done directly: the gateway client's parse,
// the statements and the events' JSON, in CPU ms, each run in a new store made before the clock
// starts, as the engine's.
class RequiredWork {
public:
    RequiredWork(const GatewayProcess& gateway, ReplyShape shape)
        : gateway_(gateway)
        , client_(lv::provider::build_gateway_client(gateway.url()).value())
        , shape_(shape)
    {
    }

    double operator()()
    {
        lv::testing::TempFolder home;
        auto connection = lv::db::open_database(home / ".lumavell/data.db");
        if (!connection) throw std::runtime_error(connection.error().message);
        std::vector<std::string> conversations;
        for (std::size_t i = 0; i < shape_.per_megabyte(); ++i)
            conversations.push_back(lv::db::db_create_conversation(*connection, std::nullopt).value().id);
        double start = process_milliseconds();
        {
            ReplyStatements statements(connection->handle());
            for (const auto& conversation : conversations)
                reply(statements, conversation);
        }
        double spent = process_milliseconds() - start;
        benchmark::DoNotOptimize(bytes_);
        rows_changed = sqlite3_total_changes64(connection->handle());
        return spent;
    }

    // Rows the last run inserted, updated or deleted, the triggers' included: the engine's count
    // when both ran the same statements to the same effect.
    std::int64_t rows_changed = 0;

private:
    void reply(ReplyStatements& sql, const std::string& conversation)
    {
        constexpr std::string_view text = "Write a long answer";
        constexpr std::string_view model = "claude-bench";
        bytes_ += sql.system_row.text(1, conversation).run();
        bytes_ += sql.skills.run();
        bytes_ += sql.conversation.text(1, conversation).run();
        bytes_ += sql.history.text(1, conversation).run();
        std::string user_id = lv::new_uuid();
        std::string assistant_id = lv::new_uuid();
        sql.begin.run();
        sql.user_row.text(1, user_id).text(2, conversation).text(4, text).run();
        sql.assistant_row.text(1, assistant_id).text(2, conversation).text(3, user_id).text(4, model).run();
        sql.title.text(1, text).text(2, conversation).run();
        sql.audit.text(1, "user").text(2, "provider.lumavell.request").text(3, assistant_id).text(4, "started").run();
        sql.commit.run();

        std::string event = R"({"type":"started","userMessage":)";
        append_message(event, user_id, conversation, "user", text, std::nullopt, "complete");
        event += R"(,"assistantMessage":)";
        append_message(event, assistant_id, conversation, "assistant", "", model, "streaming");
        event.push_back('}');
        bytes_ += event.size();

        std::string content;
        std::size_t flushed = 0;
        auto last_flush = Clock::now();
        std::optional<std::int64_t> input_tokens, output_tokens;
        lv::provider::ReplyRequest request { std::string(model),
            { lv::Json { { "role", "user" }, { "content", { { { "type", "text" }, { "text", text } } } } } }, {},
            std::nullopt };
        lv::runtime::CancellationToken stop;
        auto streamed = client_.stream_reply("bench-token", request, stop, [&](lv::provider::StreamEvent piece) {
            if (auto delta = std::get_if<lv::provider::TextDelta>(&piece)) {
                content += delta->text;
                auto now = Clock::now();
                if (now - last_flush >= std::chrono::milliseconds(500) || content.size() - flushed >= 4096) {
                    sql.flush.text(1, content).text(2, assistant_id).run();
                    flushed = content.size();
                    last_flush = now;
                }
                event.assign(R"({"type":"delta","text":)");
                lv::append_json_string(event, delta->text);
                event.push_back('}');
                bytes_ += event.size();
            } else if (auto usage = std::get_if<lv::provider::Usage>(&piece)) {
                if (usage->input_tokens) input_tokens = usage->input_tokens;
                if (usage->output_tokens) output_tokens = usage->output_tokens;
            }
            return lv::AppResult<void> {};
        });
        if (!streamed) throw std::runtime_error(streamed.error().message());

        sql.begin.run();
        sql.finish.text(1, content).text(2, "complete").text(7, assistant_id);
        if (input_tokens) sql.finish.integer(4, *input_tokens);
        if (output_tokens) sql.finish.integer(5, *output_tokens);
        sql.finish.run();
        sql.touch.text(1, conversation).run();
        sql.audit.text(1, "provider")
            .text(2, "provider.lumavell.response")
            .text(3, assistant_id)
            .text(4, "complete")
            .run();
        sql.commit.run();
    }

    const GatewayProcess& gateway_;
    lv::provider::GatewayClient client_;
    ReplyShape shape_;
    std::size_t bytes_ = 0;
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

    bool within = true;
    for (std::size_t i = 0; i < reply_shapes.size(); ++i) {
        ReplyShape shape = reply_shapes[i];
        std::string what = std::string("per streamed MiB of ") + shape.name + " replies ("
            + std::to_string(shape.per_megabyte()) + " of " + std::to_string(shape.text_bytes / 1024) + " KiB in "
            + std::to_string(delta_bytes) + "-byte pieces), process CPU time";
        EngineStream engine(*prose_gateways[i], shape);
        RequiredWork required(*prose_gateways[i], shape);
        GatewayParse parse(*prose_gateways[i], shape);
        within = lv::bench::report({ "engine, " + what, "engine", "required work directly", "ms", allowed_ratio },
                     lv::bench::alternate(warm_up_rounds, rounds, engine, required))
            && within;
        std::printf("  rows changed in the store per run: engine %lld, required work %lld\n\n",
            static_cast<long long>(engine.rows_changed), static_cast<long long>(required.rows_changed));
        if (engine.rows_changed != required.rows_changed) {
            std::printf("  the floor does not do the engine's store work  FAILED\n\n");
            within = false;
        }
        lv::bench::report(
            { "required work directly, " + what, "required work directly", "gateway parse alone", "ms", std::nullopt },
            lv::bench::alternate(warm_up_rounds, rounds, required, parse));
        std::printf("\n");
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
