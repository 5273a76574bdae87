// Start-up with the real store and dispatcher: the hook, the updater's settings, the generated
// context, the second-launch callback and the exit callback.

#include "app/app_setup.hpp"
#include "app/startup.hpp"
#include "host/app_context.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace lv::app {
namespace {

struct NullHandle : host::AppHandle {
    int events = 0;
    void emit(std::string_view, const RecordJson&) override { ++events; }
    std::optional<std::filesystem::path> pick_folder(const host::FolderDialog&) override { return std::nullopt; }
    std::optional<std::vector<std::filesystem::path>> pick_files(const host::FileDialog&) override
    {
        return std::nullopt;
    }
};

// Both calls append to one list, so a test can check their order and not just that they happened.
struct RecordingWindow : host::WindowHandle {
    std::vector<std::string> requests;
    bool show() override
    {
        requests.push_back("show");
        return true;
    }
    bool set_focus() override
    {
        requests.push_back("focus");
        return true;
    }
};

// The state registry comes from the base class; only the handle and the window are replaced. The
// window pointer refers to a member, so it is valid as long as this object.
struct TestApplication : host::Application {
    NullHandle app_handle;
    RecordingWindow main;
    bool has_window = true;
    host::AppHandle& handle() override { return app_handle; }
    host::WindowHandle* window(std::string_view label) override
    {
        // Null stands for a window that does not exist, either through has_window or through
        // another label.
        return has_window && label == "main" ? &main : nullptr;
    }
};

// HOME points at a fresh folder for the test's length.
struct Home {
    // Must stay declared before env, whose initialiser reads its path.
    testing::TempFolder folder;
    testing::ScopedEnv env { "HOME", folder.path().string() };
};

// Keeps the reply for the test to read; both fields stay empty until the call is answered.
struct Answer : Responder {
    std::optional<RecordJson> value, error;
    void resolve(RecordJson v) override { value = std::move(v); }
    void reject(RecordJson e) override { error = std::move(e); }
};

TEST(Startup, TheUpdaterSettingsHoldExactlyTheEndpointAndTheKey)
{
    // An empty host gives an empty endpoint list, not an address without a host. Comparing the
    // dumped text also rules out extra fields.
    EXPECT_EQ(dump_json(updater_settings("", "KEY")), R"({"endpoints":[],"pubkey":"KEY"})");
    EXPECT_EQ(dump_json(updater_settings("updates.lumavell.app", "KEY")),
        R"({"endpoints":["https://updates.lumavell.app/updates/linux-x86_64/latest.json"],"pubkey":"KEY"})");
}

TEST(Startup, TheGeneratedContextCarriesTheWindowAndTheUpdaterKey)
{
    host::GeneratedContext context = host::build_generated_context({});
    EXPECT_EQ(context.config.product_name, "Lumavell");
    EXPECT_EQ(context.config.version, "0.3.0");
    // Only the shape is checked: two dots, so three parts.
    EXPECT_EQ(std::count(context.config.identifier.begin(), context.config.identifier.end(), '.'), 2);
    ASSERT_EQ(context.config.windows.size(), 1u);
    const host::WindowConfig& window = context.config.windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.title, "Lumavell");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(std::pair(window.width, window.height), std::pair(1200, 800));
    EXPECT_EQ(std::pair(window.min_width, window.min_height), std::pair(760, 600));
    EXPECT_TRUE(window.center);
    EXPECT_EQ(
        std::tuple(window.background.red, window.background.green, window.background.blue, window.background.alpha),
        std::tuple(25, 23, 36, 255));
    EXPECT_FALSE(window.devtools);
    EXPECT_EQ(context.window_icon.size(), 4096u);
    ASSERT_TRUE(context.config.plugins.contains("updater"));
    EXPECT_EQ(context.config.plugins["updater"]["pubkey"], host::compiled_updater_pubkey());
    // The same length that a freshly made minisign public key file has in base64 in
    // updater_test.cpp.
    EXPECT_EQ(host::compiled_updater_pubkey().size(), 152u);
}

TEST(Startup, TheHookOpensTheStoreAndRegistersTheStateOnce)
{
    Home home;
    TestApplication app;
    ASSERT_TRUE(setup_app(app));
    AppState* first = app.state<AppState>();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(std::filesystem::exists(home.folder / ".lumavell" / "data.db"));
    ASSERT_TRUE(setup_app(app)); // a second state is dropped, the hook still succeeds
    // The same address, so pointers to the state taken before the second call still hold.
    EXPECT_EQ(app.state<AppState>(), first);
}

TEST(Startup, ANewerSchemaStopsTheHookWithItsMessage)
{
    Home home;
    // SQLite creates a missing database file but not its folder.
    std::filesystem::create_directories(home.folder / ".lumavell");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((home.folder / ".lumavell" / "data.db").c_str(), &db), SQLITE_OK);
    // The schema number is kept in user_version; 99 stands for a schema later than the one this
    // program knows.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    TestApplication app;
    auto result = setup_app(app);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "This workspace was created by a newer app. Update Lumavell to open it.");
    // A failed hook registers nothing, so no command can run on a store that was not opened.
    EXPECT_EQ(app.state<AppState>(), nullptr);
}

TEST(Startup, ASecondLaunchShowsThenFocusesTheMainWindow)
{
    TestApplication app;
    // The arguments and the working directory of the second launch leave no trace in the requests.
    focus_main_window(app, { "--anything" }, "/somewhere");
    EXPECT_EQ(app.main.requests, (std::vector<std::string> { "show", "focus" }));
    // Without a window the callback must cope with the null pointer and do nothing.
    app.has_window = false;
    app.main.requests.clear();
    focus_main_window(app, {}, "");
    EXPECT_TRUE(app.main.requests.empty());
}

std::shared_ptr<terminal::TerminalSession> counted_session(int& dropped)
{
    // The session's own type is not needed: only when the last reference goes.
    static int token;
    return std::shared_ptr<terminal::TerminalSession>(
        reinterpret_cast<terminal::TerminalSession*>(&token), [&dropped](terminal::TerminalSession*) { ++dropped; });
}

TEST(Startup, ExitEndsEveryTerminal)
{
    Home home;
    TestApplication app;
    ASSERT_TRUE(setup_app(app));
    AppState& state = *app.state<AppState>();
    int dropped = 0;
    {
        // The inner block releases the guard before on_run_event needs the same map. The first
        // star opens the lock result, the second the guard.
        auto terminals = state.terminals.lock();
        ASSERT_TRUE(terminals);
        (**terminals)["a"] = counted_session(dropped);
        (**terminals)["b"] = counted_session(dropped);
    }
    // An event other than Exit must leave the sessions alone.
    on_run_event(app, host::RunEvent::Ready);
    EXPECT_EQ(dropped, 0);
    on_run_event(app, host::RunEvent::Exit);
    // The map held the only references, so emptying it ran both deleters: 0 becomes 2.
    EXPECT_EQ(dropped, 2);
    EXPECT_TRUE((*state.terminals.lock())->empty());
}

TEST(Startup, ExitLeavesAPoisonedTerminalMapAlone)
{
    Home home;
    TestApplication app;
    ASSERT_TRUE(setup_app(app));
    AppState& state = *app.state<AppState>();
    int dropped = 0;
    (**state.terminals.lock())["a"] = counted_session(dropped);
    // From here on the map counts as damaged, and the exit callback has to return without touching
    // it: the entry stays and the count remains 0.
    state.terminals.poison();
    on_run_event(app, host::RunEvent::Exit);
    EXPECT_EQ(dropped, 0);
}

TEST(Startup, UnknownCommandsAreNotFound)
{
    Home home;
    TestApplication app;
    auto answer = std::make_shared<Answer>();
    // This command exists, but no state is registered yet, so the error names the missing state
    // and not an unknown command.
    CommandCall before;
    before.name = "workspace_snapshot";
    before.responder = answer;
    // The call is moved away; the test keeps its own reference to the responder to read the
    // answer.
    answer_call(app, std::move(before));
    ASSERT_TRUE(answer->error);
    EXPECT_EQ(*answer->error,
        "state not managed for field `state` on command `workspace_snapshot`. You must call `.manage()` before using "
        "this "
        "command");

    ASSERT_TRUE(setup_app(app));
    // Names must match exactly, including case. The plugin command shows that answer_call has no
    // entry for framework commands either: it reports them as not found, not as forbidden.
    for (std::string_view name : { "x", "workspace_Snapshot", "list_skill", "plugin:window|hide" }) {
        // A fresh responder for each name, so that an earlier error cannot satisfy a later check.
        auto unknown = std::make_shared<Answer>();
        CommandCall call;
        call.name = std::string(name);
        call.responder = unknown;
        answer_call(app, std::move(call));
        ASSERT_TRUE(unknown->error) << name;
        EXPECT_EQ(*unknown->error, "Command " + std::string(name) + " not found");
    }
}

} // namespace
} // namespace lv::app
