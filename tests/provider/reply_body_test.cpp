/*
 * Compares the request body that build_reply_body writes with a golden string, byte for byte. A
 * case holds its messages and tools as JSON texts; the test parses them into a ReplyRequest and
 * builds the body from it. The goldens fix two things above all: object keys come out in byte
 * order at every depth, and models whose name begins with claude- get cache_control marks on the
 * system text and on the last block of the last message. Key order, spacing and escapes count as
 * much as the values.
 */
#include "provider/gateway/stream_reply.hpp"

#include <gtest/gtest.h>

namespace lv::provider {
namespace {

// Lets the cases state JSON as plain text with the keys in any order, since the body has them
// sorted anyway.
Json parsed(std::string_view text)
{
    return Json::parse(text);
}

// The input fields match those of ReplyRequest that the test sets; golden is the complete body and
// not a part of it.
struct BodyCase {
    const char* name;
    std::string model;
    std::vector<std::string> messages; // JSON texts
    std::vector<std::string> tools;
    // Absent leaves the system key out of the body, while an empty string is sent as an empty
    // string.
    std::optional<std::string> system;
    std::string golden;
};

void PrintTo(const BodyCase& c, std::ostream* os)
{
    *os << c.name;
}

class BodyCases : public ::testing::TestWithParam<BodyCase> { };

TEST_P(BodyCases, MatchByteForByte)
{
    const auto& c = GetParam();
    // max_tokens and stream are not set here, so the 16384 and true in the goldens are what a
    // request gets by default.
    ReplyRequest request;
    request.model = c.model;
    // The order of the messages matters: which one is last decides where the mark for caching
    // goes.
    for (const auto& message : c.messages)
        request.messages.push_back(parsed(message));
    for (const auto& tool : c.tools)
        request.tools.push_back(parsed(tool));
    request.system = c.system;
    // Strings are compared because parsed values would be equal whatever the key order.
    EXPECT_EQ(build_reply_body(request), c.golden);
}

// role and type stand first here, but the goldens have content before role and text before type.
const std::string user_text = R"({"role":"user","content":[{"type":"text","text":"Fix main"}]})";
const std::string read_tool
    = R"({"name":"read_file","description":"Read a file.","input_schema":{"type":"object","properties":{"path":{"type":"string","description":"Path."}},"required":["path"]}})";
// The same tool as it must appear in a body. Sorting reaches into input_schema, where type moves
// behind properties and required. The tool gets no mark of its own, with or without caching.
const std::string read_tool_sorted
    = R"({"description":"Read a file.","input_schema":{"properties":{"path":{"description":"Path.","type":"string"}},"required":["path"],"type":"object"},"name":"read_file"})";

// A model is cached when its name starts with lower-case claude-, so claude- alone counts while
// claude and Claude-x do not. The mark goes on the last block of the last message: string content
// is first turned into a text block, and an old mark is replaced whole, ttl included. If that
// block is thinking or redacted_thinking, or the shape has no block to mark, the message goes out
// unmarked and no earlier block is marked instead. Byte order puts B (0x42) before a (0x61).
INSTANTIATE_TEST_SUITE_P(ReplyBody, BodyCases,
    ::testing::Values(
        BodyCase { "plain_model_without_system_or_tools", "gpt-x", { R"({"role":"user","content":"hi"})" }, {},
            std::nullopt,
            R"({"max_tokens":16384,"messages":[{"content":"hi","role":"user"}],"model":"gpt-x","stream":true})" },
        BodyCase { "empty_system_is_sent", "gpt-x", { user_text }, {}, "",
            R"({"max_tokens":16384,"messages":[{"content":[{"text":"Fix main","type":"text"}],"role":"user"}],"model":"gpt-x","stream":true,"system":""})" },
        BodyCase { "system_and_tools_without_caching", "gpt-x", { user_text }, { read_tool }, "Be brief.",
            R"({"max_tokens":16384,"messages":[{"content":[{"text":"Fix main","type":"text"}],"role":"user"}],"model":"gpt-x","stream":true,"system":"Be brief.","tools":[)"
                + read_tool_sorted + "]}" },
        BodyCase { "caching_marks_system_and_last_block", "claude-x", { user_text }, { read_tool }, "Be brief.",
            R"({"max_tokens":16384,"messages":[{"content":[{"cache_control":{"type":"ephemeral"},"text":"Fix main","type":"text"}],"role":"user"}],"model":"claude-x","stream":true,"system":[{"cache_control":{"type":"ephemeral"},"text":"Be brief.","type":"text"}],"tools":[)"
                + read_tool_sorted + "]}" },
        BodyCase { "caching_turns_string_content_into_a_block", "claude-sonnet",
            { R"({"role":"user","content":"hi"})" }, {}, std::nullopt,
            R"({"max_tokens":16384,"messages":[{"content":[{"cache_control":{"type":"ephemeral"},"text":"hi","type":"text"}],"role":"user"}],"model":"claude-sonnet","stream":true})" },
        BodyCase { "only_the_last_message_is_marked", "claude-",
            { R"({"role":"user","content":"first"})",
                R"({"role":"assistant","content":[{"type":"text","text":"a"},{"type":"tool_use","id":"t1","name":"read_file","input":{"path":"x"}}]})",
                R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"ok","is_error":false}]})" },
            {}, std::nullopt,
            R"({"max_tokens":16384,"messages":[{"content":"first","role":"user"},{"content":[{"text":"a","type":"text"},{"id":"t1","input":{"path":"x"},"name":"read_file","type":"tool_use"}],"role":"assistant"},{"content":[{"cache_control":{"type":"ephemeral"},"content":"ok","is_error":false,"tool_use_id":"t1","type":"tool_result"}],"role":"user"}],"model":"claude-","stream":true})" },
        BodyCase { "existing_mark_is_replaced", "claude-x",
            { R"({"role":"user","content":[{"type":"text","text":"a","cache_control":{"type":"other","ttl":"1h"}}]})" },
            {}, std::nullopt,
            R"({"max_tokens":16384,"messages":[{"content":[{"cache_control":{"type":"ephemeral"},"text":"a","type":"text"}],"role":"user"}],"model":"claude-x","stream":true})" },
        BodyCase { "block_without_string_type_is_marked", "claude-x", { R"({"role":"user","content":[{"type":3}]})" },
            {}, std::nullopt,
            R"({"max_tokens":16384,"messages":[{"content":[{"cache_control":{"type":"ephemeral"},"type":3}],"role":"user"}],"model":"claude-x","stream":true})" },
        BodyCase { "thinking_block_is_never_marked", "claude-x",
            { R"({"role":"assistant","content":[{"type":"text","text":"a"},{"type":"thinking","thinking":"t"}]})" }, {},
            "S",
            R"({"max_tokens":16384,"messages":[{"content":[{"text":"a","type":"text"},{"thinking":"t","type":"thinking"}],"role":"assistant"}],"model":"claude-x","stream":true,"system":[{"cache_control":{"type":"ephemeral"},"text":"S","type":"text"}]})" },
        BodyCase { "redacted_thinking_block_is_never_marked", "claude-x",
            { R"({"role":"assistant","content":[{"type":"redacted_thinking","data":"d"}]})" }, {}, std::nullopt,
            R"({"max_tokens":16384,"messages":[{"content":[{"data":"d","type":"redacted_thinking"}],"role":"assistant"}],"model":"claude-x","stream":true})" },
        BodyCase { "upper_case_model_is_not_cached", "Claude-x", { R"({"role":"user","content":"hi"})" }, {}, "S",
            R"({"max_tokens":16384,"messages":[{"content":"hi","role":"user"}],"model":"Claude-x","stream":true,"system":"S"})" },
        BodyCase { "short_model_is_not_cached", "claude", { R"({"role":"user","content":"hi"})" }, {}, "S",
            R"({"max_tokens":16384,"messages":[{"content":"hi","role":"user"}],"model":"claude","stream":true,"system":"S"})" },
        BodyCase { "shapes_left_alone", "claude-x",
            { R"({"role":"user","content":"a"})", R"({"role":"user","content":[]})" }, {}, std::nullopt,
            R"({"max_tokens":16384,"messages":[{"content":"a","role":"user"},{"content":[],"role":"user"}],"model":"claude-x","stream":true})" },
        BodyCase { "last_element_not_an_object", "claude-x", { R"({"role":"user","content":["x"]})", R"(["m"])" }, {},
            std::nullopt,
            R"({"max_tokens":16384,"messages":[{"content":["x"],"role":"user"},["m"]],"model":"claude-x","stream":true})" },
        BodyCase { "message_without_content", "claude-x", { R"({"role":"user"})" }, {}, std::nullopt,
            R"({"max_tokens":16384,"messages":[{"role":"user"}],"model":"claude-x","stream":true})" },
        BodyCase { "no_messages", "claude-x", {}, {}, "S",
            R"({"max_tokens":16384,"messages":[],"model":"claude-x","stream":true,"system":[{"cache_control":{"type":"ephemeral"},"text":"S","type":"text"}]})" },
        BodyCase { "nested_keys_in_byte_order", "gpt-x",
            { "{\"role\":\"assistant\",\"content\":[{\"type\":\"tool_use\",\"id\":\"t\",\"name\":\"n\",\"input\":{"
              "\"b\":1,\"a\":{\"z\":0,\"_\":1},\"B\":2,\"\xc3\xa9\":3}}]}" },
            {}, std::nullopt,
            "{\"max_tokens\":16384,\"messages\":[{\"content\":[{\"id\":\"t\",\"input\":{\"B\":2,\"a\":{\"_\":1,\"z\":0}"
            ",\"b\":1,\"\xc3\xa9\":3},\"name\":\"n\",\"type\":\"tool_use\"}],\"role\":\"assistant\"}],\"model\":\"gpt-"
            "x\",\"stream\":true}" },
        BodyCase { "text_is_escaped_as_json", "gpt-x", { R"({"role":"user","content":"line\nquote\" tab\t \u0001"})" },
            {}, "\xe2\x82\xac",
            "{\"max_tokens\":16384,\"messages\":[{\"content\":\"line\\nquote\\\" tab\\t "
            "\\u0001\",\"role\":\"user\"}],\"model\":\"gpt-x\",\"stream\":true,\"system\":\"\xe2\x82\xac\"}" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lv::provider
