// The bridge's wire format: what the host accepts from the page and what it sends back.

#include "host/bridge_protocol.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace lv::host {
namespace {

TEST(PageMessage, WellFormedMessages)
{
    auto hello = parse_page_message(R"({"t":"hello","page":"p1"})");
    // The assertion guards the lines after it, since `*hello` on an empty result would be
    // undefined behaviour. `std::get` also throws if the message was read as another kind.
    ASSERT_TRUE(hello);
    EXPECT_EQ(std::get<HelloMessage>(*hello).page, "p1");

    auto call = parse_page_message(
        R"({"t":"invoke","page":"p1","id":7,"cmd":"send_message","args":{"text":"hi","onEvent":{"$channel":3}}})");
    ASSERT_TRUE(call);
    const auto& invoke = std::get<InvokeMessage>(*call);
    EXPECT_EQ(invoke.page, "p1");
    EXPECT_EQ(invoke.id, 7u);
    EXPECT_EQ(invoke.cmd, "send_message");
    EXPECT_EQ(invoke.args["onEvent"]["$channel"], 3);

    // A call without `args` gets an empty object, not null, so a command can look up keys without
    // first testing for the field.
    auto bare = parse_page_message(R"({"t":"invoke","page":"p1","id":1,"cmd":"workspace_snapshot"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(std::get<InvokeMessage>(*bare).args, Json::object());
}

TEST(PageMessage, MalformedMessagesAreIgnored)
{
    // The id must be a non-negative whole number, given as a number. 9007199254740992 is 2^53, one
    // above the largest integer JavaScript counts as exact, and is refused. A page name must be a
    // string that is neither empty nor too long. The `\xff` byte has a literal of its own because
    // raw strings do not process escapes.
    for (std::string_view text : {
             "",
             "not json",
             "[1,2]",
             R"({"page":"p","id":1,"cmd":"x"})",
             R"({"t":"launch","page":"p"})",
             R"({"t":"hello"})",
             R"({"t":"hello","page":""})",
             R"({"t":"hello","page":7})",
             R"({"t":"invoke","page":"p","cmd":"x"})",
             R"({"t":"invoke","page":"p","id":"1","cmd":"x"})",
             R"({"t":"invoke","page":"p","id":-1,"cmd":"x"})",
             R"({"t":"invoke","page":"p","id":1.5,"cmd":"x"})",
             R"({"t":"invoke","page":"p","id":9007199254740992,"cmd":"x"})",
             R"({"t":"hello","page":"0123456789012345678901234567890123456789012345678901234567890123456789"})",
             // Not readable, and no page and id before the fault.
             R"({"t":"invoke","page":"p","args":{"a":")"
             "\xff"
             R"("},"id":1,"cmd":"x"})",
             R"({"t":"invoke","id":1,"cmd":"x","args":[)",
         })
        EXPECT_FALSE(parse_page_message(text)) << text;
}

TEST(PageMessage, UnpairedSurrogatesReadAsReplacementCharacters)
{
    // What the page's JSON.stringify writes for half an emoji.
    auto call = parse_page_message(
        R"({"t":"invoke","page":"p1","id":3,"cmd":"send_message","args":{"text":"\ud83d \ude00 \ud83d\ud83d"}})");
    ASSERT_TRUE(call);
    // Each unpaired half gives its own U+FFFD. The space keeps the first two halves from forming a
    // pair, and two high halves in a row are two faults, hence four replacements.
    EXPECT_EQ(std::get<InvokeMessage>(*call).args["text"], "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD");
}

// The order of the fields decides: in these texts page and id stand before the fault, so the
// caller can still be told. The same kinds of fault with page or id missing or placed later are
// dropped, as the previous malformed cases show.
TEST(PageMessage, CallsThatCannotBeReadButNameTheirPageAndIdAreKeptForAnAnswer)
{
    // Balanced brackets are valid JSON, but 100000 levels are too deep to be read, so this counts
    // as unreadable as well.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    for (const std::string& text : {
             std::string(R"({"t":"invoke","page":"p","id":1})"),
             std::string(R"({"t":"invoke","page":"p","id":1,"cmd":3})"),
             std::string(R"({"t":"invoke","page":"p","id":1,"cmd":"x","args":{"a":")"
                         "\xff"
                         R"("}})"),
             std::string(R"({"t":"invoke","page":"p","id":1,"cmd":"x","args":{"a":)"),
             R"({"t":"invoke","page":"p","id":1,"cmd":"x","args":)" + deep + "}",
         }) {
        auto message = parse_page_message(text);
        // Failure output is cut to 80 characters because the deeply nested text is over 200000
        // long.
        ASSERT_TRUE(message) << text.substr(0, 80);
        auto* unreadable = std::get_if<UnreadableCall>(&*message);
        ASSERT_TRUE(unreadable) << text.substr(0, 80);
        EXPECT_EQ(unreadable->page, "p");
        EXPECT_EQ(unreadable->id, 1u);
    }
}

TEST(DeliveryItems, ExactText)
{
    RecordJson message = RecordJson::object();
    message["type"] = "delta";
    // The expected text below shows that the quote is escaped, while `</script>` and U+2028 go out
    // as they are.
    message["text"] = "a\"b</script>\u2028";
    // The flag picks the field: `v` carries the value of a success, `e` that of a failure.
    EXPECT_EQ(result_item(4, true, RecordJson(nullptr)), R"({"t":"r","id":4,"ok":true,"v":null})");
    EXPECT_EQ(result_item(5, false, RecordJson("Command x not found")),
        R"({"t":"r","id":5,"ok":false,"e":"Command x not found"})");
    EXPECT_EQ(channel_item(3, 0, message),
        "{\"t\":\"c\",\"ch\":3,\"seq\":0,\"m\":{\"type\":\"delta\",\"text\":"
        "\"a\\\"b</script>\u2028\"}}");
    // Sequence numbers start at 0, so a `last` of -1 lies before any message.
    EXPECT_EQ(channel_end_item(3, -1), R"({"t":"ce","ch":3,"last":-1})");
    EXPECT_EQ(event_item(9, "workspace-changed", 2, RecordJson(nullptr)),
        R"({"t":"e","h":9,"ev":"workspace-changed","eid":2,"p":null})");
}

// An answer already written as text makes the same item as the value it holds.
TEST(DeliveryItems, AResultFromTextIsTheResultOfItsValue)
{
    RecordJson message = RecordJson::object();
    // The control character and the stray `\xC0` byte, which is not valid UTF-8, must be written
    // the same way on both routes, or the items would differ.
    message["z"] = "a\"b</script>\u2028\x01 bad \xC0";
    message["a"] = RecordJson::array({ 1, -2, true, nullptr });
    std::string text = dump_json(message);
    // The ids run from one digit to the twenty of the largest 64-bit value, so the head in front
    // of the value varies in length.
    for (std::uint64_t id : { std::uint64_t(0), std::uint64_t(7), std::numeric_limits<std::uint64_t>::max() })
        for (bool ok : { true, false }) {
            std::string item = result_item(id, ok, message);
            EXPECT_EQ(result_item_from_text(id, ok, text), item);
            // A text with no room for the head, and one with room to be written in its own buffer.
            for (std::size_t room : { std::size_t(0), item.size() }) {
                JsonText owned { text };
                // Shrinking first makes the reservation decide how much spare room there is: with
                // 0 the head has to go elsewhere, with `item.size()` it fits in the text's own
                // buffer.
                owned.text.shrink_to_fit();
                owned.text.reserve(text.size() + room);
                EXPECT_EQ(result_item_from_text(id, ok, std::move(owned)), item) << room;
            }
        }
    EXPECT_EQ(result_item_from_text(3, true, R"({"z":1})"), R"({"t":"r","id":3,"ok":true,"v":{"z":1}})");
    // 52 characters reach just past the opening quote of the first key: 34 up to the end of the
    // id, 16 for `ok` and the `e` label, and 2 for the brace and quote.
    EXPECT_EQ(result_item(18446744073709551615u, false, message).substr(0, 52),
        R"({"t":"r","id":18446744073709551615,"ok":false,"e":{")");
}

} // namespace
} // namespace lv::host
