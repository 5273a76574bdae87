// The road of a script message: origin and page checks, the gate, the framework commands the
// host implements and the hand-over of application commands.

#include "host/bridge_protocol.hpp"
#include "host/command_call.hpp"
#include "host/command_router.hpp"
#include "session_items.hpp"
#include "support/temp_folder.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace lv::host {
namespace {

using namespace std::chrono_literals;

// Messages sent through `Router::invoke` carry this source unless a test passes another one.
constexpr std::string_view page_uri = "lumavell://localhost/index.html";

struct FakeWindow : WindowControl {
    int close_requests = 0, destroys = 0, restarts = 0;
    std::vector<std::string> opened;
    // When set, `open_url` returns an error and does not record the address, so `opened` lists
    // successful openings only.
    bool browser_fails = false;
    void request_close() override { ++close_requests; }
    void destroy() override { ++destroys; }
    std::expected<void, std::string> open_url(const std::string& url) override
    {
        if (browser_fails) return std::unexpected(std::string("no browser"));
        opened.push_back(url);
        return {};
    }
    void restart() override { ++restarts; }
};

// Wires a real router and session to a fake window and a list of received calls. Members are built
// in the order written, so `session`, `window` and `calls` exist before `router` and outlive it.
// The callback holds `this`, so an instance must stay where it was created.
struct Router {
    PageSession session { [] {} };
    FakeWindow window;
    std::vector<app::CommandCall> calls;
    CommandRouter router;
    int next_id = 1;

    explicit Router(std::shared_ptr<const Updater> updater = nullptr)
        : router(
            session, window, std::move(updater), [this](app::CommandCall call) { calls.push_back(std::move(call)); })
    {
        // A load is committed and then the page introduces itself as `p1`, the name `invoke` uses
        // by default. The reload test repeats the same two steps for its second page.
        session.load_committed();
        router.on_message(R"({"t":"hello","page":"p1"})", page_uri);
    }

    // Sends a call as the page would and returns its id. The number is used up even when the
    // router ignores the message, so no two calls made through here share an id.
    int invoke(std::string_view cmd, const Json& args = Json::object(), std::string_view page = "p1",
        std::string_view uri = page_uri)
    {
        Json message = { { "t", "invoke" }, { "page", page }, { "id", next_id }, { "cmd", cmd }, { "args", args } };
        router.on_message(message.dump(), uri);
        return next_id++;
    }

    std::vector<Json> drain() { return drain_items(session); }

    // The answer to call `id`, waiting for task commands.
    Json answer(int id)
    {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            // Draining removes everything waiting, so events, channel messages and other answers
            // that arrive in the meantime are lost. Tests that look at those call `drain`
            // themselves.
            for (auto& item : drain())
                if (item["t"] == "r" && item["id"] == id) return item;
            std::this_thread::sleep_for(5ms);
        }
        // A missing answer is recorded as a failure without ending the test, and the caller goes
        // on with a null value.
        ADD_FAILURE() << "no answer to " << id;
        return nullptr;
    }
};

TEST(CommandRouter, ApplicationCommandsGoToTheDispatcherWithTheirChannels)
{
    Router r;
    int id = r.invoke("send_message", { { "conversationId", "c" }, { "onEvent", { { "$channel", 4 } } } });
    ASSERT_EQ(r.calls.size(), 1u);
    app::CommandCall& call = r.calls.front();
    EXPECT_EQ(call.name, "send_message");
    EXPECT_EQ(call.window, "main");
    EXPECT_EQ(call.args["conversationId"], "c");
    // The number is the one the page put under `$channel` in the arguments; the dispatcher opens
    // the channel through the call itself.
    auto channel = call.open_channel(4);
    ASSERT_TRUE(channel);
    EXPECT_TRUE(channel->send(RecordJson("hello")));
    // The answer is given after the channel message was sent, yet it is expected first in the
    // drained items.
    call.responder->resolve(RecordJson(42));
    auto items = r.drain();
    ASSERT_EQ(items.size(), 2u);
    // Answers go before channel messages.
    EXPECT_EQ(items[0]["id"], id);
    EXPECT_EQ(items[0]["v"], 42);
    EXPECT_EQ(items[1], Json::parse(R"({"t":"c","ch":4,"seq":0,"m":"hello"})"));
}

TEST(CommandRouter, MessagesFromElsewhereOrFromAnotherPageAreIgnored)
{
    Router r;
    // The second address begins with the whole expected origin and differs by one more letter in
    // the host, so comparing prefixes would wrongly accept it.
    r.invoke("workspace_snapshot", Json::object(), "p1", "https://evil.example/");
    r.invoke("workspace_snapshot", Json::object(), "p1", "lumavell://localhostx/");
    r.invoke("workspace_snapshot", Json::object(), "p1", "");
    r.invoke("workspace_snapshot", Json::object(), "other-page");
    r.router.on_message("{not json", page_uri);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_TRUE(r.drain().empty());
    // A second hello cannot take the page over.
    r.router.on_message(R"({"t":"hello","page":"p2"})", page_uri);
    r.invoke("workspace_snapshot", Json::object(), "p2");
    EXPECT_TRUE(r.calls.empty());
    // The first page still works. Without this, a router that ignored everything would pass the
    // checks above.
    r.invoke("workspace_snapshot");
    EXPECT_EQ(r.calls.size(), 1u);
}

TEST(CommandRouter, EveryCallThatNamesItsPageAndIdIsAnswered)
{
    Router r;
    // Half of an emoji, as the page's JSON.stringify writes it, reaches the command as U+FFFD.
    r.router.on_message(
        R"({"t":"invoke","page":"p1","id":50,"cmd":"send_message","args":{"text":"hi \ud83d"}})", page_uri);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].args["text"], "hi \xEF\xBF\xBD");

    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Four faults that leave page and id readable: nesting that is too deep, a byte that is not
    // UTF-8, a command name that is no string, and a text that breaks off.
    const std::string unreadable[] = {
        R"({"t":"invoke","page":"p1","id":51,"cmd":"send_message","args":{"text":)" + deep + "}}",
        R"({"t":"invoke","page":"p1","id":52,"cmd":"send_message","args":{"text":")"
        "\xff"
        R"("}})",
        R"({"t":"invoke","page":"p1","id":53,"cmd":7})",
        R"({"t":"invoke","page":"p1","id":54,"cmd":"send_message","args":{"te)",
    };
    for (const auto& text : unreadable)
        r.router.on_message(text, page_uri);
    // Without a page and id there is no one to answer.
    r.router.on_message(R"({"t":"invoke","page":"p1","cmd":"x","args":)" + deep + "}", page_uri);
    r.router.on_message(R"({"t":"invoke","page":"other","id":55,"cmd":7})", page_uri);

    // Still the one call from the start: unreadable calls are answered by the host and do not
    // reach the dispatcher.
    EXPECT_EQ(r.calls.size(), 1u);
    std::map<int, Json> answers;
    for (auto& item : r.drain())
        if (item["t"] == "r") answers[item["id"].get<int>()] = item;
    // Ids 51 to 54 are answered. Id 55 names a page other than the current one, so it gets no
    // answer although its id can be read.
    ASSERT_EQ(answers.size(), 4u);
    for (int id = 51; id <= 54; ++id) {
        EXPECT_EQ(answers[id]["ok"], false) << id;
        EXPECT_EQ(answers[id]["e"], std::string(unreadable_call_text)) << id;
    }
}

TEST(CommandRouter, AfterAReloadTheOldPagesChannelsAreDead)
{
    Router r;
    r.invoke("terminal_open", { { "onEvent", { { "$channel", 2 } } } });
    // Opened while the first page is current, so the test covers both a channel that was open
    // before the reload and one requested after it.
    auto channel = r.calls.front().open_channel(2);
    r.session.load_committed();
    r.router.on_message(R"({"t":"hello","page":"p2"})", page_uri);
    EXPECT_FALSE(channel->send(RecordJson("old output")));
    EXPECT_FALSE(r.calls.front().open_channel(2));
    // A late answer from a command started by the old page must be dropped, not delivered to the
    // new page, which numbers its own calls.
    r.calls.front().responder->resolve(nullptr);
    EXPECT_TRUE(r.drain().empty());
}

TEST(CommandRouter, FrameworkCommandsThatAreNotGrantedAreRefused)
{
    Router r;
    // The gate refuses by full name: `close` and `destroy` of the same window plugin work in
    // another test, while `hide` and `set_title` are turned down here.
    for (std::string_view name : { "plugin:window|hide", "plugin:window|set_title", "plugin:dialog|open",
             "plugin:updater|download_and_install", "plugin:shell|execute" }) {
        int id = r.invoke(name);
        EXPECT_EQ(r.answer(id)["e"], "Command " + std::string(name) + " not allowed by ACL");
    }
    EXPECT_TRUE(r.calls.empty());
    // Both counters only go up, so a sum of 0 means that neither action ran.
    EXPECT_EQ(r.window.close_requests + r.window.destroys, 0);
}

TEST(CommandRouter, GrantedCommandsTheHostLacksSaySo)
{
    Router r;
    int id = r.invoke("plugin:app|version");
    // This name passes the gate but has no implementation in the host, so the text differs from
    // the ACL refusal.
    EXPECT_EQ(r.answer(id)["e"], "Command plugin:app|version is not available in this program");
}

TEST(CommandRouter, WindowCloseAndDestroy)
{
    Router r;
    // Closing is a request and destroying is an action of its own; each command must reach its own
    // window method.
    EXPECT_EQ(r.answer(r.invoke("plugin:window|close"))["ok"], true);
    EXPECT_EQ(r.window.close_requests, 1);
    EXPECT_EQ(r.answer(r.invoke("plugin:window|destroy"))["ok"], true);
    EXPECT_EQ(r.window.destroys, 1);
}

TEST(CommandRouter, ListenAndUnlistenGlobalEvents)
{
    Router r;
    Json listen = r.answer(r.invoke("plugin:event|listen",
        { { "event", "workspace-changed" }, { "target", { { "kind", "Any" } } }, { "handler", 17 } }));
    ASSERT_EQ(listen["ok"], true);
    // The id is taken from the answer and not assumed, because the event item and the later
    // `unlisten` must both carry this same value.
    Json event_id = listen["v"];
    ASSERT_TRUE(event_id.is_number_unsigned());
    r.session.emit("workspace-changed", nullptr);
    auto items = r.drain();
    ASSERT_EQ(items.size(), 1u);
    // `h` repeats the handler number the page passed in, 17, and `eid` is the id that `listen`
    // returned.
    EXPECT_EQ(items[0],
        Json({ { "t", "e" }, { "h", 17 }, { "ev", "workspace-changed" }, { "eid", event_id }, { "p", nullptr } }));
    EXPECT_EQ(r.answer(r.invoke(
                  "plugin:event|unlisten", { { "event", "workspace-changed" }, { "eventId", event_id } }))["ok"],
        true);
    r.session.emit("workspace-changed", nullptr);
    EXPECT_TRUE(r.drain().empty());

    Json missing = r.answer(r.invoke("plugin:event|listen", { { "handler", 1 } }));
    // The error uses the short name `listen`, without the plugin prefix, and names the missing
    // key.
    EXPECT_EQ(missing["e"], "invalid args `event` for command `listen`: command listen missing required key event");
    // A space is not accepted in an event name.
    Json bad_name = r.answer(r.invoke("plugin:event|listen", { { "event", "a b" }, { "handler", 1 } }));
    EXPECT_EQ(bad_name["ok"], false);
}

TEST(CommandRouter, OpenUrlOpensOnlyWebAddressesAndNoChosenProgram)
{
    Router r;
    EXPECT_EQ(r.answer(r.invoke("plugin:opener|open_url", { { "url", "https://example.com/a" } }))["ok"], true);
    EXPECT_EQ(
        r.answer(r.invoke("plugin:opener|open_url", { { "url", "HTTP://EXAMPLE.COM" }, { "with", nullptr } }))["ok"],
        true);
    // The browser receives the normalized address: scheme and host in lower case, with `/` for an
    // empty path. A `with` of null counts as no chosen program.
    EXPECT_EQ(r.window.opened, (std::vector<std::string> { "https://example.com/a", "http://example.com/" }));
    EXPECT_EQ(r.answer(r.invoke("plugin:opener|open_url", { { "url", "mailto:a@example.com" } }))["e"],
        "Not allowed to open url mailto:a@example.com");
    EXPECT_EQ(r.answer(r.invoke("plugin:opener|open_url", { { "url", "file:///etc/passwd" } }))["e"],
        "Not allowed to open url file:///etc/passwd");
    // The address alone would be accepted; naming a program is what gets the call refused.
    EXPECT_EQ(
        r.answer(r.invoke("plugin:opener|open_url", { { "url", "https://x" }, { "with", "/bin/sh" } }))["ok"], false);
    EXPECT_EQ(r.window.opened.size(), 2u);
    // The address passes the checks here, so the browser's own error text must come back to the
    // page.
    r.window.browser_fails = true;
    EXPECT_EQ(r.answer(r.invoke("plugin:opener|open_url", { { "url", "https://x" } }))["e"], "no browser");
}

// The browser gets an address only in its plain form: http or https, a host, nothing hidden in it.
TEST(CommandRouter, OpenUrlHandsTheBrowserOnlyPlainWebAddresses)
{
    // Builds the expected refusal for a given code point, which the host names as `U+` and four
    // hex digits.
    auto holds = [](std::string_view code) {
        return "Not allowed to open this link: it holds " + std::string(code)
            + ", a control, space or invisible character.";
    };
    const std::string no_host = "Not allowed to open this link: it names no host.";
    struct Case {
        // An owned string, because one case contains a zero byte and another is built at run time.
        std::string url;
        std::string opened; // empty: refused with `refusal`
        std::string refusal;
    };
    const Case cases[] = {
        { "https://example.com/docs?a=b#c", "https://example.com/docs?a=b#c", "" },
        { "HTTPS://Example.COM/Path", "https://example.com/Path", "" },
        { "http://localhost:3000", "http://localhost:3000/", "" },
        { "http://[::1]:8080/x", "http://[::1]:8080/x", "" },
        { "https://de.wikipedia.org/wiki/M\u00fcller", "https://de.wikipedia.org/wiki/M%C3%BCller", "" },
        { "https://example.com/a\nb", "", holds("U+000A") },
        { "https://example.com/\r\nSet-Cookie: a=b", "", holds("U+000D") },
        { "https://exa\tmple.com/", "", holds("U+0009") },
        { "https://example.com/a b", "", holds("U+0020") },
        { std::string("https://example.com/") + '\0' + ".evil.example", "", holds("U+0000") },
        { "https://example.com/\u202egpj.exe", "", holds("U+202E") },
        { "https://example.com/\u2066x\u2069", "", holds("U+2066") },
        { "https://example.com/\u200f", "", holds("U+200F") },
        { "mailto:a\n@example.com", "", holds("U+000A") },
        { "https://", "", no_host },
        { "https:///etc/passwd", "", no_host },
        { "https://" + std::string(20 * 1024, 'a'), "",
            "Not allowed to open this link: it is longer than 8192 bytes." },
        { "https://example.com@evil.example/", "", "Not allowed to open this link: it names a user before the host." },
        { "https://evil.example\\@example.com/", "", "Not allowed to open this link: it holds a backslash." },
        { "mailto:a@example.com", "", "Not allowed to open url mailto:a@example.com" },
        { "javascript:alert(1)", "", "Not allowed to open url javascript:alert(1)" },
    };
    Router r;
    for (const Case& c : cases) {
        // One router serves all cases, so openings pile up; the count taken before each call shows
        // what this case added.
        std::size_t before = r.window.opened.size();
        Json answer = r.answer(r.invoke("plugin:opener|open_url", { { "url", c.url } }));
        if (c.opened.empty()) {
            EXPECT_EQ(answer["e"], c.refusal) << c.url.substr(0, 60);
            EXPECT_EQ(r.window.opened.size(), before) << c.url.substr(0, 60);
        } else {
            EXPECT_EQ(answer["ok"], true) << c.url;
            // This must stop the test on failure, since `back()` on an empty list would be
            // undefined behaviour.
            ASSERT_EQ(r.window.opened.size(), before + 1) << c.url;
            EXPECT_EQ(r.window.opened.back(), c.opened);
        }
    }
    // A refused address is refused before a chosen program is looked at.
    EXPECT_EQ(r.answer(r.invoke("plugin:opener|open_url", { { "url", "https://a\nb" }, { "with", "x" } }))["e"],
        holds("U+000A"));
}

TEST(CommandRouter, UpdateCheckWithoutAnEndpointAnswersNoUpdate)
{
    testing::TempFolder folder;
    int fetches = 0;
    // The settings name no endpoint, so the check must answer null without calling the fetch
    // function. That function counts its uses through a reference to `fetches`, which is declared
    // first and so outlives the updater and the router that shares it.
    auto updater = std::make_shared<Updater>(UpdaterSettings { {}, "" }, "0.3.0", folder / "lumavell",
        [&](const std::string&, std::size_t) -> std::expected<std::string, std::string> {
            ++fetches;
            return std::string();
        });
    Router r(updater);
    Json answer = r.answer(r.invoke("plugin:updater|check"));
    EXPECT_EQ(answer["ok"], true);
    EXPECT_TRUE(answer["v"].is_null());
    EXPECT_EQ(fetches, 0);
    // No check has produced an update, so none of these resource ids refers to anything. Download
    // and install both answer with the same error, and the program is not restarted.
    EXPECT_EQ(
        r.answer(r.invoke("plugin:updater|download", { { "onEvent", { { "$channel", 1 } } }, { "rid", 99 } }))["e"],
        "The update is no longer available.");
    EXPECT_EQ(r.answer(r.invoke("plugin:updater|install", { { "updateRid", 1 }, { "bytesRid", 2 } }))["e"],
        "The update is no longer available.");
    EXPECT_EQ(r.window.restarts, 0);
}

TEST(CommandRouter, WithoutTheUpdaterItsCommandsAreUnavailable)
{
    // The default argument passes no updater. The answer is the one for granted commands the host
    // lacks, not the ACL refusal, so the gate lets the name through either way.
    Router r;
    EXPECT_EQ(r.answer(r.invoke("plugin:updater|check"))["e"],
        "Command plugin:updater|check is not available in this program");
}

} // namespace
} // namespace lv::host
