/*
 * Pins the exact JSON text of blocks, messages and permission rules, and what their readers
 * accept, without opening a store. Written text is compared byte for byte, so key order and
 * spacing are part of the contract along with the values. Blocks have two written forms: one keeps
 * the declared field order, the other sorts the keys. A message embeds the first form and its size
 * is measured on that same text, so a change to the block writer moves the message checks as well.
 */
#include "db/block_record.hpp"
#include "db/message_record.hpp"
#include "db/permission_rule_record.hpp"

#include <gtest/gtest.h>

namespace lv::db {
namespace {

// Declared order holds for the block's own fields alone. Inside `input` the keys come out sorted
// at each depth: zeta, alpha becomes alpha, zeta, and the nested y, b becomes b, y.
TEST(BlockJson, RecordFormPutsTypeFirstAndKeepsFieldOrder)
{
    std::vector<Block> blocks = {
        TextBlock { "hi" },
        ToolUseBlock { "t1", "read_file", Json::parse(R"({"zeta":1,"alpha":{"y":2,"b":[true,null]}})") },
        ToolResultBlock { "t1", "ok", false },
    };
    EXPECT_EQ(blocks_text(blocks).value(),
        R"([{"type":"text","text":"hi"},)"
        R"({"type":"tool_use","id":"t1","name":"read_file","input":{"alpha":{"b":[true,null],"y":2},"zeta":1}},)"
        R"({"type":"tool_result","tool_use_id":"t1","content":"ok","is_error":false}])");
}

TEST(BlockJson, GenericFormWritesEveryKeyInByteOrder)
{
    EXPECT_EQ(dump_json(to_generic_json(ToolResultBlock { "t1", "ok", false })),
        R"({"content":"ok","is_error":false,"tool_use_id":"t1","type":"tool_result"})");
    // An empty input object is written as {}, not dropped or turned into null.
    EXPECT_EQ(dump_json(to_generic_json(ToolUseBlock { "t", "n", Json::object() })),
        R"({"id":"t","input":{},"name":"n","type":"tool_use"})");
}

TEST(BlockJson, TextThatIsNotUtf8CannotBeSaved)
{
    // The byte 0xFF cannot occur in UTF-8, so writing fails, and the failure comes back as an
    // error value.
    auto text = blocks_text({ TextBlock { "\xff" } });
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message(), "This response could not be saved.");
}

TEST(BlockJson, ReadsWhatItWrites)
{
    // Covers a two-byte character, an input that is an array instead of an object, and is_error
    // set to true, which would read back as false if the writer lost the key.
    std::vector<Block> blocks = {
        TextBlock { "caf\xc3\xa9" },
        ToolUseBlock { "t1", "run", Json::parse(R"([1, 2.5, "x", {"k": null}])") },
        ToolResultBlock { "t1", "boom", true },
    };
    EXPECT_EQ(parse_blocks(blocks_text(blocks).value()).value(), blocks);
}

TEST(BlockJson, ReadingRules)
{
    struct Case {
        const char* text;
        bool reads;
    } cases[] = {
        { R"([])", true },
        { R"([{"text":"x","type":"text"}])", true }, // "type" anywhere
        { R"([{"type":"text","text":"x","extra":1,"extra":2}])", true }, // unnamed duplicates are ignored
        { R"([{"type":"tool_result","tool_use_id":"a","content":"b"}])", true }, // is_error defaults to false
        { R"([{"type":"tool_use","id":"a","name":"b","input":null}])", true },
        { R"([{"type":"tool_use","id":"a","name":"b","input":{"k":1,"k":2}}])", true }, // inside the input value
        { R"({})", false },
        { R"([{}])", false },
        { R"([{"type":"Text","text":"x"}])", false },
        { R"([{"type":"text"}])", false },
        { R"([{"type":"text","text":5}])", false },
        { R"([{"type":"text","text":"x","text":"y"}])", false },
        { R"([{"type":"text","type":"text","text":"x"}])", false },
        { R"([{"type":"tool_use","id":"a","name":"b"}])", false },
        { R"([{"type":"tool_result","tool_use_id":"a","content":"b","is_error":"no"}])", false },
        { R"([{"type":"tool_result","tool_use_id":"a","content":"b","is_error":true,"is_error":false}])", false },
        { R"([{"type":"text","text":"x"}, 5])", false }, // one bad block fails the list
        { R"([{"type":"text","text":"x"}] trailing)", false },
        { R"(not json)", false },
    };
    for (auto& c : cases)
        EXPECT_EQ(parse_blocks(c.text).has_value(), c.reads) << c.text;
    // The keys arrive in sorted order and is_error is absent, so this checks the default value
    // itself, not just that the text reads.
    auto defaulted = parse_blocks(R"([{"content":"b","tool_use_id":"a","type":"tool_result"}])").value();
    EXPECT_EQ(defaulted.front(), (Block { ToolResultBlock { "a", "b", false } }));
}

TEST(MessageJson, EveryKeyInDeclaredOrder)
{
    Message message;
    message.id = "m";
    message.conversation_id = "c";
    message.role = Role::Assistant;
    message.content = "hello";
    message.status = MessageStatus::Streaming;
    // Unset optional fields are written as null, so the object has the same ten keys whether or
    // not they are set.
    EXPECT_EQ(dump_json(to_json(message)),
        R"({"id":"m","conversationId":"c","role":"assistant","content":"hello","model":null,"status":"streaming",)"
        R"("errorMessage":null,"inputTokens":null,"outputTokens":null,"blocks":null})");
    message.model = "claude";
    message.error_message = "Response stopped.";
    message.input_tokens = 12;
    // Zero is a set value and must be written as 0, not as null.
    message.output_tokens = 0;
    message.blocks = std::vector<Block> { TextBlock { "hello" } };
    EXPECT_EQ(dump_json(to_json(message)),
        R"({"id":"m","conversationId":"c","role":"assistant","content":"hello","model":"claude","status":"streaming",)"
        R"("errorMessage":"Response stopped.","inputTokens":12,"outputTokens":0,"blocks":[{"type":"text","text":"hello"}]})");
}

TEST(MessageSize, IsContentPlusCompactBlocksText)
{
    Message message;
    message.content = "\xc3\xa9"; // two bytes
    EXPECT_EQ(message_size(message), 2u);
    // An empty list differs from no list: its text "[]" adds two bytes to the two of the content.
    message.blocks = std::vector<Block> {};
    EXPECT_EQ(message_size(message), 4u); // "[]"
    message.blocks = std::vector<Block> { TextBlock { "x" } };
    // The block text is 28 bytes long, so the total is 30.
    EXPECT_EQ(message_size(message), 2u + std::string(R"([{"type":"text","text":"x"}])").size());
}

TEST(MessageNames, RoundTrip)
{
    for (auto role : { Role::System, Role::User, Role::Assistant, Role::Tool })
        EXPECT_EQ(role_from_name(role_name(role)), role);
    for (auto status : { MessageStatus::Pending, MessageStatus::Streaming, MessageStatus::Complete,
             MessageStatus::Failed, MessageStatus::Cancelled })
        EXPECT_EQ(status_from_name(status_name(status)), status);
    // Lookup is case-sensitive, and an unknown name gives nullopt instead of a default.
    EXPECT_EQ(role_from_name("User"), std::nullopt);
    EXPECT_EQ(status_from_name("done"), std::nullopt);
}

TEST(PermissionRuleJson, WritesDeclaredOrderAndReadsAllFourKeys)
{
    PermissionRule rule { "p2", "B", "command", "npm test" };
    EXPECT_EQ(
        dump_json(to_json(rule)), R"({"projectId":"p2","projectName":"B","tool":"command","pattern":"npm test"})");
    EXPECT_EQ(permission_rule_from_json(Json::parse(dump_json(to_json(rule)))).value(), rule);
    // The reader's error is plain text that names the missing key, so the spelling of the key
    // matters here.
    EXPECT_EQ(permission_rule_from_json(Json::parse(R"({"projectId":"p","tool":"command","pattern":"x"})")).error(),
        "missing field `projectName`");
    // A key that is present with the wrong type fails, and so does a value that is not an object.
    EXPECT_FALSE(
        permission_rule_from_json(Json::parse(R"({"projectId":"p","projectName":1,"tool":"c","pattern":"x"})")));
    EXPECT_FALSE(permission_rule_from_json(Json::parse(R"("rule")")));
}

} // namespace
} // namespace lv::db
