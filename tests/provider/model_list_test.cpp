/*
 * Checks how the gateway client gathers the model list page by page and how a single page body is
 * decoded. The ModelList tests queue pages on the fake gateway, call fetch() and look at the
 * result and at the requests that were sent. A page that announces more names the cursor for the
 * next request; a bad cursor, too many pages, a failed page or a time-out turns the whole call
 * into an error. The PageDecoding table needs no gateway and gives JSON texts straight to
 * decode_model_page.
 */
#include "gateway_fixture.hpp"
#include "provider/gateway/model_list.hpp"
#include "runtime/time_limits.hpp"

namespace lv::provider {
namespace {

using namespace std::chrono_literals;
using Pairs = std::vector<std::pair<std::string, std::string>>;

class ModelList : public GatewayTest {
protected:
    AppResult<std::vector<Model>> fetch() { return client.fetch_models("token"); }
    std::vector<std::string> queries()
    {
        std::vector<std::string> out;
        for (const auto& request : fake.requests())
            out.push_back(request.query);
        return out;
    }
};

TEST_F(ModelList, OnePageSendsLimitOnly)
{
    // A last_id on the final page is not followed: has_more alone decides, so a single request
    // goes out.
    fake.queue_models(FakeResponse::models_page({ { "m-1", "Model One" }, { "m-2", "Model Two" } }, false, "m-2"));
    auto models = fetch();
    ASSERT_TRUE(models) << models.error().diagnostic();
    EXPECT_EQ(*models, (std::vector<Model> { { "m-1", "Model One" }, { "m-2", "Model Two" } }));
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/v1/models?limit=100");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer token");
    EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(ModelList, FollowsTheCursorOverOneConnection)
{
    fake.queue_models(FakeResponse::json(
        200, R"({"data":[{"id":"m-1","display_name":"Model One","created_at":"x"}],"has_more":true,"last_id":"m-1"})"));
    fake.queue_models(FakeResponse::json(
        200, R"({"data":[{"id":"","display_name":"dropped"},{"id":"m-2","display_name":""}],"has_more":false})"));
    auto models = fetch();
    ASSERT_TRUE(models) << models.error().diagnostic();
    EXPECT_EQ(*models, (std::vector<Model> { { "m-1", "Model One" }, { "m-2", "" } }));
    EXPECT_EQ(queries(), (std::vector<std::string> { "limit=100", "limit=100&after_id=m-1" }));
    // The pages share the client's pooled connection.
    EXPECT_EQ(fake.connection_count(), 1u);
}

TEST_F(ModelList, CursorIsFormEncoded)
{
    // The cursor holds a space, a slash, a two-byte letter and the characters & and =. Unescaped,
    // its end would reach the gateway as a separate parameter x=1.
    fake.queue_models(FakeResponse::models_page({ { "a", "A" } }, true, "a b/\xc3\xa9&x=1"));
    fake.queue_models(FakeResponse::models_page({}, false));
    ASSERT_TRUE(fetch());
    EXPECT_EQ(queries()[1], "limit=100&after_id=a+b%2F%C3%A9%26x%3D1");
}

TEST_F(ModelList, KeepsIdsOfOneTo128BytesInTheGatewaysOrder)
{
    // Both sides of the upper bound: 128 bytes are kept, 129 are dropped without failing the page.
    std::string longest(128, 'k');
    std::string too_long(129, 'k');
    fake.queue_models(FakeResponse::models_page(
        { { "z", "Zed" }, { "", "empty" }, { too_long, "long" }, { longest, "" } }, true, "p1"));
    fake.queue_models(FakeResponse::models_page({ { "z", "Zed again" }, { "a", "A" } }, false));
    auto models = fetch();
    ASSERT_TRUE(models);
    // The second z stays, as the models are neither sorted nor made unique across pages.
    EXPECT_EQ(*models, (std::vector<Model> { { "z", "Zed" }, { longest, "" }, { "z", "Zed again" }, { "a", "A" } }));
}

TEST_F(ModelList, EmptyListIsAResult)
{
    fake.queue_models(FakeResponse::models_page({}, false));
    auto models = fetch();
    ASSERT_TRUE(models);
    EXPECT_TRUE(models->empty());
}

TEST_F(ModelList, CursorSeenOnAnEarlierPageIsAccepted)
{
    fake.queue_models(FakeResponse::models_page({ { "a", "A" } }, true, "x"));
    fake.queue_models(FakeResponse::models_page({ { "b", "B" } }, true, "y"));
    // x was the cursor of the first page, but the one just sent is y, so the walk goes on.
    fake.queue_models(FakeResponse::models_page({ { "c", "C" } }, true, "x"));
    fake.queue_models(FakeResponse::models_page({ { "d", "D" } }, false));
    auto models = fetch();
    ASSERT_TRUE(models) << models.error().diagnostic();
    EXPECT_EQ(models->size(), 4u);
    EXPECT_EQ(queries(),
        (std::vector<std::string> {
            "limit=100", "limit=100&after_id=x", "limit=100&after_id=y", "limit=100&after_id=x" }));
}

TEST_F(ModelList, RepeatedCursorIsInvalid)
{
    fake.queue_models(FakeResponse::models_page({ { "a", "A" } }, true, "x"));
    // Here x is the cursor just sent, so following it would ask for the same page again. The error
    // comes before a third request.
    fake.queue_models(FakeResponse::models_page({ { "b", "B" } }, true, "x"));
    EXPECT_EQ(fetch().error(), invalid_response_error());
    EXPECT_EQ(fake.request_count(), 2u);
}

TEST_F(ModelList, MoreWithoutCursorIsInvalid)
{
    fake.queue_models(FakeResponse::models_page({ { "a", "A" } }, true, std::nullopt));
    EXPECT_EQ(fetch().error(), invalid_response_error());
    // An empty page is held to the same rule, here with the last_id key left out altogether.
    fake.queue_models(FakeResponse::json(200, R"({"data":[],"has_more":true})"));
    EXPECT_EQ(fetch().error(), invalid_response_error());
}

TEST_F(ModelList, TenPagesThatAllAnnounceMoreAreInvalid)
{
    // Eleven pages are queued though ten are asked for, so an eleventh request would be answered
    // and show up in the count. The cursors all differ, which leaves the page limit as the reason
    // for the error.
    for (int page = 0; page < 11; ++page)
        fake.queue_models(
            FakeResponse::models_page({ { "m" + std::to_string(page), "M" } }, true, "c" + std::to_string(page)));
    EXPECT_EQ(fetch().error(), invalid_response_error());
    EXPECT_EQ(fake.request_count(), 10u);
}

TEST_F(ModelList, TenthPageMayEndTheList)
{
    for (int page = 0; page < 9; ++page)
        fake.queue_models(
            FakeResponse::models_page({ { "m" + std::to_string(page), "M" } }, true, "c" + std::to_string(page)));
    fake.queue_models(FakeResponse::models_page({ { "last", "M" } }, false));
    auto models = fetch();
    ASSERT_TRUE(models);
    EXPECT_EQ(models->size(), 10u);
}

TEST_F(ModelList, FailureOnALaterPageDropsEverything)
{
    // The model a was already read, yet the caller gets the error and no partial list.
    fake.queue_models(FakeResponse::models_page({ { "a", "A" } }, true, "x"));
    fake.queue_models(FakeResponse::json(500, "{}"));
    EXPECT_EQ(
        fetch().error(), provider_error("Lumavell model service is currently unavailable. Please try again later."));
}

TEST_F(ModelList, PageBodyOfOneMebibyteAndOneByteMore)
{
    std::string page = R"({"data":[{"id":"m","display_name":"M"}],"has_more":false})";
    // The page itself has 57 bytes, so 1,048,519 spaces fill it up to 1,048,576. White space after
    // the value is legal JSON, which lets the size change without the content.
    std::string exact = page + std::string(1'048'576 - page.size(), ' ');
    fake.queue_models(FakeResponse::json(200, exact).split_every(16'384));
    ASSERT_TRUE(fetch());
    fake.queue_models(FakeResponse::json(200, exact + " ").split_every(16'384));
    EXPECT_EQ(fetch().error(), invalid_response_error());
}

TEST_F(ModelList, SlowPageTimesOut)
{
    const auto limit = runtime::scaled(30s);
    fake.queue_models(FakeResponse::models_page({ { "a", "A" } }, false).hold_headers(limit * 3));
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch().error(), unreachable_error());
    auto waited = std::chrono::steady_clock::now() - began;
    // The lower bound leaves 50 ms for inexact timing; the upper one shows that the time-out, not
    // the late reply, ended the wait.
    EXPECT_GE(waited, limit - 50ms);
    EXPECT_LT(waited, limit * 3);

    // The limit covers the body too.
    auto slow_body = FakeResponse::models_page({ { "a", "A" } }, false);
    // The body is cut after five bytes and the rest held back, so a limit on the headers alone
    // would not end this call in time.
    slow_body.split_at({ 5 }, limit * 3);
    fake.queue_models(slow_body);
    EXPECT_EQ(fetch().error(), unreachable_error());
}

// One body and whether it must decode. The name becomes part of the test's name, so it has to be
// unique in the table and made of letters, digits and underscores.
struct PageCase {
    const char* name;
    std::string body;
    bool valid;
};

// GoogleTest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.name;
}

class PageDecoding : public ::testing::TestWithParam<PageCase> { };

TEST_P(PageDecoding, FollowsTheRecordRules)
{
    EXPECT_EQ(decode_model_page(GetParam().body).has_value(), GetParam().valid) << GetParam().body;
}

// data and has_more are required, while last_id may be missing or null. The keys the decoder reads
// may stand once in their own object; repeated, they fail the page instead of one value silently
// winning. Unknown keys may repeat, and so may the same names further down, as inside meta. A
// second value after the object fails the page as well.
INSTANTIATE_TEST_SUITE_P(ModelList, PageDecoding,
    ::testing::Values(PageCase { "minimal", R"({"data":[],"has_more":false})", true },
        PageCase { "extra_keys",
            R"({"x":1,"data":[{"id":"a","display_name":"b","extra":[1]}],"has_more":false,"first_id":null})", true },
        PageCase { "last_id_null", R"({"data":[],"has_more":false,"last_id":null})", true },
        PageCase { "missing_data", R"({"has_more":false})", false },
        PageCase { "missing_has_more", R"({"data":[]})", false },
        PageCase { "data_not_array", R"({"data":{},"has_more":false})", false },
        PageCase { "has_more_not_boolean", R"({"data":[],"has_more":0})", false },
        PageCase { "last_id_number", R"({"data":[],"has_more":false,"last_id":3})", false },
        PageCase { "not_an_object", R"([])", false },
        PageCase { "model_without_display_name", R"({"data":[{"id":"a"}],"has_more":false})", false },
        PageCase { "display_name_not_string", R"({"data":[{"id":"a","display_name":null}],"has_more":false})", false },
        PageCase { "model_not_object", R"({"data":["a"],"has_more":false})", false },
        PageCase { "id_given_twice", R"({"data":[{"id":"a","id":"b","display_name":"c"}],"has_more":false})", false },
        PageCase { "display_name_given_twice",
            R"({"data":[{"id":"a","display_name":"c","display_name":"d"}],"has_more":false})", false },
        PageCase { "has_more_given_twice", R"({"data":[],"has_more":true,"has_more":false})", false },
        PageCase { "data_given_twice", R"({"data":[],"data":[],"has_more":false})", false },
        PageCase { "last_id_given_twice", R"({"data":[],"has_more":false,"last_id":null,"last_id":null})", false },
        PageCase { "other_key_twice_is_fine",
            R"({"data":[{"id":"a","x":1,"x":2,"display_name":"c"}],"has_more":false,"y":0,"y":1})", true },
        PageCase { "named_keys_deeper_down_are_fine",
            R"({"data":[{"id":"a","display_name":"c","meta":{"id":1,"id":2,"data":[{"id":3,"id":4}]}}],"has_more":false,"more":{"has_more":1,"has_more":2}})",
            true },
        PageCase { "same_id_in_two_records_is_fine",
            R"({"data":[{"id":"a","display_name":"c"},{"id":"a","display_name":"c"}],"has_more":false})", true },
        PageCase { "two_values", R"({"data":[],"has_more":false}{})", false }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lv::provider
