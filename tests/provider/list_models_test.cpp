/*
 * Checks the list_models command from two sides: called directly on an AppState, and sent to a
 * child harness process. Behind both stands a fake gateway that answers with the responses queued
 * beforehand, in order, and records what was asked. The direct tests compare the returned list
 * with the cache in the state, which is emptied when a refresh begins and filled once the list is
 * complete. The harness tests look at the JSON answers, the requests that reached the gateway and
 * the time-out. Responses have to be queued before the call that uses them.
 */
#include "db/database.hpp"
#include "ipc/models.hpp"
#include "provider/gateway/gateway_errors.hpp"
#include "state/app_state.hpp"
#include "support/fake_gateway.hpp"
#include "support/harness_process.hpp"
#include "support/temp_folder.hpp"

#include <future>
#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace std::chrono_literals;
using provider::Model;
using testing::FakeResponse;

const char* const unavailable_text = "Lumavell model service is currently unavailable. Please try again later.";

class ListModels : public ::testing::Test {
protected:
    // Before any gateway client of the suite exists: libcurl reads the environment on its thread.
    static void SetUpTestSuite() { ::setenv("LUMAVELL_GATEWAY_TOKEN", "command-test-token", 1); }
    static void TearDownTestSuite() { ::unsetenv("LUMAVELL_GATEWAY_TOKEN"); }

    // Copies the list out under the lock, so a test can compare it without holding anything. When
    // the lock is refused the list is empty too, but the failed expectation keeps that from
    // passing for an emptied cache.
    std::vector<Model> cached()
    {
        auto models = state->models.lock();
        EXPECT_TRUE(models);
        return models ? **models : std::vector<Model> {};
    }

    testing::FakeGateway fake;
    testing::TempFolder home;
    // Declared last because it needs the address of fake and a path inside home. Members are
    // destroyed in reverse order, so the state is gone before the server and the folder it uses.
    std::unique_ptr<AppState> state = std::make_unique<AppState>(
        provider::build_gateway_client(fake.url()).value(), db::open_database(home / "data.db").value());
};

TEST_F(ListModels, CachesACopyOfEveryPage)
{
    fake.queue_models(FakeResponse::models_page({ { "m-1", "Model One" } }, true, "m-1"));
    // An empty id drops the record, an empty display name does not, so two pages with three
    // records give two models.
    fake.queue_models(FakeResponse::models_page({ { "", "dropped" }, { "m-2", "" } }, false));
    auto models = ipc::list_models(*state);
    ASSERT_TRUE(models) << models.error().diagnostic();
    std::vector<Model> expected { { "m-1", "Model One" }, { "m-2", "" } };
    EXPECT_EQ(*models, expected);
    EXPECT_EQ(cached(), expected);
    EXPECT_EQ(fake.requests()[0].header("authorization"), "Bearer command-test-token");
    // Records of the gateway keep its key names, "id" first.
    EXPECT_EQ(dump_json(ipc::to_json(*models)),
        R"([{"id":"m-1","display_name":"Model One"},{"id":"m-2","display_name":""}])");
}

TEST_F(ListModels, CacheIsEmptyWhileRefreshing)
{
    fake.queue_models(FakeResponse::models_page({ { "old", "Old" } }, false));
    ASSERT_TRUE(ipc::list_models(*state));
    ASSERT_EQ(cached().size(), 1u);

    // The held headers leave half a second in which the refresh is under way and the cache can be
    // looked at.
    fake.queue_models(FakeResponse::models_page({ { "new", "New" } }, false).hold_headers(500ms));
    auto refresh = std::async(std::launch::async, [this] { return ipc::list_models(*state); });
    // Two, because the request of the first call is counted as well.
    ASSERT_TRUE(fake.wait_for_requests(2));
    EXPECT_TRUE(cached().empty());
    ASSERT_TRUE(refresh.get());
    EXPECT_EQ(cached(), (std::vector<Model> { { "new", "New" } }));
}

TEST_F(ListModels, FailureLeavesTheCacheEmpty)
{
    fake.queue_models(FakeResponse::models_page({ { "m-1", "One" } }, false));
    ASSERT_TRUE(ipc::list_models(*state));
    // The first page of the second call succeeds and the next one fails. Neither the m-2 just read
    // nor the m-1 of the earlier call may stay behind.
    fake.queue_models(FakeResponse::models_page({ { "m-2", "Two" } }, true, "m-2"));
    fake.queue_models(FakeResponse::json(503, "{}"));
    auto models = ipc::list_models(*state);
    ASSERT_FALSE(models);
    EXPECT_EQ(models.error(), AppError::provider(unavailable_text));
    EXPECT_TRUE(cached().empty());
}

TEST_F(ListModels, PoisonedCacheIsRefusedBeforeAnyRequest)
{
    state->models.poison();
    auto models = ipc::list_models(*state);
    ASSERT_FALSE(models);
    EXPECT_EQ(models.error(), AppError::state_unavailable());
    // Gives a stray request time to arrive, as a count of zero taken at once would prove little.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fake.request_count(), 0u);
}

class ListModelsHarness : public ::testing::Test {
protected:
    testing::FakeGateway fake;
    testing::TempFolder home;
};

TEST_F(ListModelsHarness, PagesFailuresAndThePoisonedCache)
{
    testing::HarnessProcess harness(home.path(), fake.harness_env("harness-token"));
    fake.queue_models(FakeResponse::json(
        200, R"({"data":[{"id":"m-1","display_name":"Model One","created_at":"x"}],"has_more":true,"last_id":"m-1"})"));
    fake.queue_models(FakeResponse::json(
        200, R"({"data":[{"id":"","display_name":"dropped"},{"id":"m-2","display_name":""}],"has_more":false})"));
    auto listed = harness.call("list_models");
    EXPECT_EQ(listed["ok"], true) << listed.dump();
    EXPECT_EQ(
        listed["value"], Json::parse(R"([{"id":"m-1","display_name":"Model One"},{"id":"m-2","display_name":""}])"));
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/v1/models?limit=100");
    EXPECT_EQ(requests[1].target, "/v1/models?limit=100&after_id=m-1");
    EXPECT_EQ(requests[1].header("authorization"), "Bearer harness-token");

    fake.queue_models(FakeResponse::json(500, R"({"error":{"code":"boom"}})"));
    auto failed = harness.call("list_models");
    EXPECT_EQ(failed["ok"], false);
    EXPECT_EQ(failed["error"], unavailable_text);

    // More is announced but no cursor is given, so there is no way to ask for the next page.
    fake.queue_models(FakeResponse::models_page({ { "m", "M" } }, true, std::nullopt));
    EXPECT_EQ(harness.call("list_models")["error"], provider::invalid_response_text);

    harness.send_line(Json { { "poison", "models" } });
    auto poisoned = harness.call("list_models");
    EXPECT_EQ(poisoned["error"], "The workspace is unavailable. Restart the app and try again.");
    // Two pages, the 500 and the page without a cursor make four; the poisoned call adds none.
    EXPECT_EQ(fake.request_count(), 4u);
    EXPECT_EQ(harness.take_events(), 0); // the model list changes nothing the workspace shows
    EXPECT_EQ(harness.finish(), 0);
}

TEST_F(ListModelsHarness, RunsAsATaskUntilThePageTimesOut)
{
    testing::HarnessProcess harness(home.path(), fake.harness_env());
    fake.queue_models(FakeResponse::models_page({ { "m", "M" } }, false).hold_headers_until_gone());
    // send() hands back an id without waiting for the answer, so a second command can follow while
    // the first one hangs.
    int slow = harness.send("list_models");
    ASSERT_TRUE(fake.wait_for_requests(1));
    // The harness goes on answering while the page is awaited.
    int other = harness.send("no_such_command");
    auto first = harness.next_line(30s);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["id"], other);
    // The page's time-out ends the wait.
    auto answer = harness.answer(slow, 30s);
    EXPECT_EQ(answer["error"], provider::unreachable_text);
    EXPECT_TRUE(fake.wait_client_gone(0, 10s));
}

TEST_F(ListModelsHarness, MissingCredentialSendsNothing)
{
    // The child inherits this process's environment; no gateway client runs here meanwhile.
    std::optional<std::string> outer;
    // Copied into a string because the pointer from getenv() need not survive the unsetenv()
    // below.
    if (const char* token = std::getenv("LUMAVELL_GATEWAY_TOKEN")) outer = token;
    ::unsetenv("LUMAVELL_GATEWAY_TOKEN");
    auto env = fake.harness_env();
    env.erase("LUMAVELL_GATEWAY_TOKEN");
    // No session bus, so the Secret Service cannot be asked either.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home / "no-bus").string();
    testing::HarnessProcess harness(home.path(), env);
    // Put back once the child has started with its own copy of the environment, so later tests
    // find what was there.
    if (outer) ::setenv("LUMAVELL_GATEWAY_TOKEN", outer->c_str(), 1);
    auto answer = harness.call("list_models");
    EXPECT_EQ(answer["error"], AppError::credentials().message());
    EXPECT_EQ(fake.request_count(), 0u);
}

} // namespace
} // namespace lv
