/*
 * Feeds server-sent event text to a ReplyEventReader and checks the events it hands to the sink,
 * its final status and the stop reason. Small builders produce single events; a case joins them
 * into chunks, read() feeds these until the reader leaves Reading, and one parameterized test
 * compares the outcome for all four tables. Text goes to the sink piece by piece, whereas a tool
 * call is collected by block index and delivered when its block stops. The tests at the end check
 * the size limit, a refusing sink and a chunk that fails as a whole.
 */
#include "provider/gateway/reply_events.hpp"
#include "support/fake_gateway.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lv::provider {
namespace {

namespace sse = lv::testing::sse;

// One complete event: a data line and the blank line that ends it. The JSON has to stay on one
// line, because a line break inside it would start a new field.
std::string line_event(std::string_view json)
{
    return "data: " + std::string(json) + "\n\n";
}

struct Read {
    ReplyStatus status = ReplyStatus::Reading;
    StopReason stop_reason;
    std::vector<StreamEvent> events;
};

// Plays the part of a caller that stops feeding once the status is no longer Reading, so chunks
// after that point never reach the reader.
Read read(const std::vector<std::string>& chunks)
{
    ReplyEventReader reader;
    Read result;
    // True asks for more. This sink never refuses, so SinkStopped cannot come up in a table case.
    auto sink = [&](StreamEvent&& event) {
        result.events.push_back(std::move(event));
        return true;
    };
    for (const auto& chunk : chunks)
        if (reader.feed(chunk, sink) != ReplyStatus::Reading) break;
    result.status = reader.status();
    result.stop_reason = reader.stop_reason();
    return result;
}

// An absent count means that no usable number was given, which the reader keeps apart from 0.
Usage usage(std::optional<std::int64_t> input, std::optional<std::int64_t> output)
{
    return Usage { input, output };
}

// The usage object is empty but still gives one Usage event with both counts absent, which is why
// so many expected lists begin with usage(std::nullopt, std::nullopt).
const std::string start = line_event(R"({"type":"message_start","message":{"usage":{}}})");
const std::string stop = line_event(R"({"type":"message_stop"})");

struct EventCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<StreamEvent> events;
    ReplyStatus status;
    StopReason stop_reason = std::nullopt;
};

void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << c.name;
}

class EventCases : public ::testing::TestWithParam<EventCase> { };

TEST_P(EventCases, GiveTheirEventsAndEnding)
{
    const auto& c = GetParam();
    auto result = read(c.chunks);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.events, c.events);
    // With the other endings the stop reason goes unchecked, so its default in such a case says
    // nothing about the reader.
    if (c.status == ReplyStatus::Finished) {
        EXPECT_EQ(result.stop_reason, c.stop_reason);
    }
}

// The four recorded transcripts of the gateway's protocol.
const std::string text_only = sse::message_start(12, 1) + sse::text_start(0) + sse::text_delta(0, "Hello")
    + sse::text_delta(0, ", world") + sse::block_stop(0) + sse::message_delta("end_turn", 5) + sse::message_stop();

// The input comes as {"path": "src/ and main.cpp"}, neither of which is JSON by itself, so the
// pieces must be joined before they are parsed. The result is one call with the path src/main.cpp.
const std::string tool_in_two_pieces
    = line_event(R"({"type":"message_start","message":{"usage":{"input_tokens":100,"output_tokens":0}}})")
    + line_event(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})")
    + line_event(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Reading it."}})")
    + line_event(R"({"type":"content_block_stop","index":0})")
    + line_event(
        R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_01","name":"read_file","input":{}}})")
    + line_event(
        R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"path\": \"src/"}})")
    + line_event(
        R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"main.cpp\"}"}})")
    + line_event(R"({"type":"content_block_stop","index":1})")
    + line_event(R"({"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":40}})") + stop;

// A tool call whose input breaks off inside a string, after "content":"abc, although its block is
// stopped in due form. The stop reason that follows decides how the reply ends: max_tokens gives
// LengthLimit, while end_turn or none gives Invalid.
std::string cut_off_tool(std::string_view stop_reason)
{
    // An empty argument leaves the stop_reason key out; it does not send an empty reason.
    std::string delta = stop_reason.empty()
        ? line_event(R"({"type":"message_delta","delta":{},"usage":{"output_tokens":16384}})")
        : line_event(R"({"type":"message_delta","delta":{"stop_reason":")" + std::string(stop_reason)
            + R"("},"usage":{"output_tokens":16384}})");
    return line_event(R"({"type":"message_start","message":{"usage":{"input_tokens":10}}})")
        + line_event(
            R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"toolu_02","name":"write_file"}})")
        + line_event(
            R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{\"path\":\"a.txt\",\"content\":\"abc"}})")
        + line_event(R"({"type":"content_block_stop","index":0})") + delta + stop;
}

// Has CR LF line ends, a comment line, and data fields with and without the space after the colon.
// Neither the comment nor the space may change what is read.
const std::string crlf_error
    = ": keep-alive\r\n"
      "data: {\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":5,\"output_tokens\":1}}}\r\n"
      "\r\n"
      "data:{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"Par\"}}\r\n"
      "\r\n"
      "event: error\r\n"
      "data: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\r\n"
      "\r\n";

// Cuts between the CR and LF after Par"}} and inside the "event: error" line.
std::vector<std::string> crlf_error_pieces()
{
    // The pattern has 7 characters, so the cut falls right behind the CR. The LF opens the second
    // chunk and still belongs to the same line end.
    std::size_t first = crlf_error.find("Par\"}}\r") + 7;
    // The 9 characters of "event: er" end the second chunk and "ror" begins the third, so an
    // unfinished line has to be kept until its rest comes.
    std::size_t second = crlf_error.find("event: er") + 9;
    return { crlf_error.substr(0, first), crlf_error.substr(first, second - first), crlf_error.substr(second) };
}

// id and name go into the JSON as they are, so neither may hold a quote or a backslash.
std::string tool_use(std::uint64_t index, std::string_view id, std::string_view name)
{
    return line_event(R"({"type":"content_block_start","index":)" + std::to_string(index)
        + R"(,"content_block":{"type":"tool_use","id":")" + std::string(id) + R"(","name":")" + std::string(name)
        + R"("}})");
}

// Both arguments are JSON text. The index can therefore be null, and the piece brings its own
// quotes and a second layer of escapes: "{\"a\":1}" is decoded once to {"a":1}, which is then
// parsed as the input of the call.
std::string input_piece(std::string_view index, std::string_view json_text_literal)
{
    return line_event(R"({"type":"content_block_delta","index":)" + std::string(index)
        + R"(,"delta":{"type":"input_json_delta","partial_json":)" + std::string(json_text_literal) + "}}");
}

std::string block_stop(std::string_view index)
{
    return line_event(R"({"type":"content_block_stop","index":)" + std::string(index) + "}");
}

// Pasting the usage as text lets a case write counts that no int64 argument could carry, such as
// 2.5, 1e2 or a number above the range.
std::string usage_start(std::string_view usage_json)
{
    return line_event(R"({"type":"message_start","message":{"usage":)" + std::string(usage_json) + "}}");
}

// In text_only the start gives usage(12, 1), each text piece one TextDelta and the message delta
// usage(std::nullopt, 5); the start and stop of the text block give nothing. In the tool
// transcript the call stands before the last usage because its block stops earlier. A cut-off
// input yields no call, yet reading goes on, so the usage of 16384 still arrives. The error event
// ends the last case as Interrupted, and the text delivered before it stays.
INSTANTIATE_TEST_SUITE_P(Transcripts, EventCases,
    ::testing::Values(EventCase { "text_only", { text_only },
                          { usage(12, 1), TextDelta { "Hello" }, TextDelta { ", world" }, usage(std::nullopt, 5) },
                          ReplyStatus::Finished, "end_turn" },
        EventCase { "tool_input_in_two_pieces", { tool_in_two_pieces },
            { usage(100, 0), TextDelta { "Reading it." },
                ToolCall { "toolu_01", "read_file", Json { { "path", "src/main.cpp" } } }, usage(std::nullopt, 40) },
            ReplyStatus::Finished, "tool_use" },
        EventCase { "cut_off_tool_at_max_tokens", { cut_off_tool("max_tokens") },
            { usage(10, std::nullopt), usage(std::nullopt, 16384) }, ReplyStatus::LengthLimit },
        EventCase { "cut_off_tool_at_end_turn", { cut_off_tool("end_turn") },
            { usage(10, std::nullopt), usage(std::nullopt, 16384) }, ReplyStatus::Invalid },
        EventCase { "cut_off_tool_without_stop_reason", { cut_off_tool("") },
            { usage(10, std::nullopt), usage(std::nullopt, 16384) }, ReplyStatus::Invalid },
        EventCase { "crlf_comment_and_error", crlf_error_pieces(), { usage(5, 1), TextDelta { "Par" } },
            ReplyStatus::Interrupted }),
    [](const auto& info) { return std::string(info.param.name); });

// Before message_start, text, tool and stop events are ignored, while an error already interrupts.
// Each message_start and message_delta gives a Usage, even without counts. The last stop reason
// that is a string wins, so a, b, 7 leaves b. Unknown types are skipped, but a known delta whose
// text is missing or not a string makes the reply Invalid. Data that is not JSON fails after the
// Usage of start was delivered, whereas the line with the byte 0xff leaves the list empty, since
// start stood in the same chunk.
INSTANTIATE_TEST_SUITE_P(Protocol, EventCases,
    ::testing::Values(EventCase { "message_stop_without_delta_has_no_reason", { start + stop },
                          { usage(std::nullopt, std::nullopt) }, ReplyStatus::Finished, std::nullopt },
        EventCase { "two_deltas_and_a_reason",
            { start + sse::text_delta(0, "a") + sse::text_delta(0, "b") + sse::message_delta("S", std::nullopt)
                + stop },
            { usage(std::nullopt, std::nullopt), TextDelta { "a" }, TextDelta { "b" },
                usage(std::nullopt, std::nullopt) },
            ReplyStatus::Finished, "S" },
        EventCase { "empty_text_piece_is_delivered", { start + sse::text_delta(0, "") + stop },
            { usage(std::nullopt, std::nullopt), TextDelta { "" } }, ReplyStatus::Finished },
        EventCase { "empty_stop_reason_is_kept",
            { start + line_event(R"({"type":"message_delta","delta":{"stop_reason":""}})") + stop },
            { usage(std::nullopt, std::nullopt), usage(std::nullopt, std::nullopt) }, ReplyStatus::Finished, "" },
        EventCase { "later_reason_replaces_earlier_and_non_string_keeps_it",
            { start + line_event(R"({"type":"message_delta","delta":{"stop_reason":"a"}})")
                + line_event(R"({"type":"message_delta","delta":{"stop_reason":"b"}})")
                + line_event(R"({"type":"message_delta","delta":{"stop_reason":7}})") + stop },
            { usage(std::nullopt, std::nullopt), usage(std::nullopt, std::nullopt), usage(std::nullopt, std::nullopt),
                usage(std::nullopt, std::nullopt) },
            ReplyStatus::Finished, "b" },
        EventCase { "events_before_message_start_are_ignored",
            { sse::text_delta(0, "early") + stop + tool_use(0, "t", "n") + start + stop },
            { usage(std::nullopt, std::nullopt) }, ReplyStatus::Finished },
        EventCase { "error_before_start_interrupts", { sse::error() }, {}, ReplyStatus::Interrupted },
        EventCase { "message_start_twice_emits_twice",
            { usage_start(R"({"input_tokens":1})") + usage_start(R"({"input_tokens":2})") + stop },
            { usage(1, std::nullopt), usage(2, std::nullopt) }, ReplyStatus::Finished },
        EventCase { "events_after_message_stop_are_not_delivered",
            { start + stop + sse::text_delta(0, "late") + sse::error() }, { usage(std::nullopt, std::nullopt) },
            ReplyStatus::Finished },
        EventCase { "chunks_after_message_stop_are_not_read",
            { start + stop, sse::text_delta(0, "late"), "data: nope\n\n" }, { usage(std::nullopt, std::nullopt) },
            ReplyStatus::Finished },
        EventCase { "data_that_is_not_json", { start + "data: {nope\n\n" }, { usage(std::nullopt, std::nullopt) },
            ReplyStatus::Invalid },
        EventCase { "two_data_lines_form_one_value", { "data: {\"type\":\ndata: \"message_start\"}\n\n" + stop },
            { usage(std::nullopt, std::nullopt) }, ReplyStatus::Finished },
        EventCase { "unknown_or_missing_types_are_ignored",
            { start + line_event(R"({"type":"ping"})") + line_event(R"({"type":7})") + line_event(R"({"kind":"x"})")
                + line_event("[1,2]") + line_event("\"message_stop\"")
                + line_event(R"({"type":"content_block_start","index":0,"content_block":{"type":"text"}})")
                + line_event(
                    R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"x"}})")
                + line_event(R"({"type":"content_block_delta","index":0,"delta":{"type":1}})")
                + line_event(R"({"type":"content_block_delta","index":0})") + stop },
            { usage(std::nullopt, std::nullopt) }, ReplyStatus::Finished },
        EventCase { "text_piece_that_is_not_a_string",
            { start
                + line_event(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":1}})") },
            { usage(std::nullopt, std::nullopt) }, ReplyStatus::Invalid },
        EventCase { "input_piece_that_is_missing",
            { start + tool_use(0, "t", "n")
                + line_event(R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta"}})") },
            { usage(std::nullopt, std::nullopt) }, ReplyStatus::Invalid },
        EventCase { "invalid_line_ends_the_reply", { start + "data: \xff\n\n" }, {}, ReplyStatus::Invalid }),
    [](const auto& info) { return std::string(info.param.name); });

// A count is taken when it is written as a whole number from 0 to 9223372036854775807. One more
// than that is treated as absent, not cut down to the maximum. 1.0 and 1e2 are absent too, though
// their values are whole, while -0 gives 0. A count that cannot be used does not fail the reply:
// the Usage event comes all the same, even when usage is missing or no object.
INSTANTIATE_TEST_SUITE_P(TokenCounts, EventCases,
    ::testing::Values(EventCase { "largest_count",
                          { usage_start(R"({"input_tokens":9223372036854775807,"output_tokens":0})") + stop },
                          { usage(9223372036854775807LL, 0) }, ReplyStatus::Finished },
        EventCase { "count_over_int64", { usage_start(R"({"input_tokens":9223372036854775808})") + stop },
            { usage(std::nullopt, std::nullopt) }, ReplyStatus::Finished },
        EventCase { "negative_fraction_string_null",
            { usage_start(R"({"input_tokens":-1,"output_tokens":2.5})")
                + usage_start(R"({"input_tokens":"3","output_tokens":null})")
                + usage_start(R"({"input_tokens":1.0,"output_tokens":1e2})") + stop },
            { usage(std::nullopt, std::nullopt), usage(std::nullopt, std::nullopt), usage(std::nullopt, std::nullopt) },
            ReplyStatus::Finished },
        EventCase { "negative_zero_is_zero", { usage_start(R"({"input_tokens":-0})") + stop },
            { usage(0, std::nullopt) }, ReplyStatus::Finished },
        EventCase { "usage_that_is_not_an_object",
            { line_event(R"({"type":"message_start","message":{"usage":5}})")
                + line_event(R"({"type":"message_start"})") + line_event(R"({"type":"message_delta","usage":[1]})")
                + stop },
            { usage(std::nullopt, std::nullopt), usage(std::nullopt, std::nullopt), usage(std::nullopt, std::nullopt) },
            ReplyStatus::Finished }),
    [](const auto& info) { return std::string(info.param.name); });

// Input goes to an open call with the given index. When first and second both open index 1, the
// piece and the first stop belong to first, and the second stop delivers second with an empty
// object. Blank input also gives an empty object, with U+00A0 and U+3000 counted as blank. A stop
// without a matching call is ignored, but input without one is Invalid. Ids may have 1 to 128
// bytes, names 1 to 64. A call that cannot be parsed or is never stopped ends the reply as
// LengthLimit after max_tokens, otherwise as Invalid.
INSTANTIATE_TEST_SUITE_P(ToolUses, EventCases,
    ::testing::Values(EventCase { "no_input_piece_gives_empty_object",
                          { start + tool_use(3, "t1", "list_files") + block_stop("3") + stop },
                          { usage(std::nullopt, std::nullopt), ToolCall { "t1", "list_files", Json::object() } },
                          ReplyStatus::Finished },
        EventCase { "white_space_input_gives_empty_object",
            { start + tool_use(0, "t1", "n") + input_piece("0", R"(" \n\t\u00a0\u3000")") + block_stop("0") + stop },
            { usage(std::nullopt, std::nullopt), ToolCall { "t1", "n", Json::object() } }, ReplyStatus::Finished },
        EventCase { "input_of_any_kind",
            { start + tool_use(0, "t1", "n") + input_piece("0", R"(" [1, 2] ")") + block_stop("0") + stop },
            { usage(std::nullopt, std::nullopt), ToolCall { "t1", "n", Json::array({ 1, 2 }) } },
            ReplyStatus::Finished },
        EventCase { "start_input_is_not_read",
            { start
                + line_event(
                    R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"t","name":"n","input":{"a":1}}})")
                + block_stop("0") + stop },
            { usage(std::nullopt, std::nullopt), ToolCall { "t", "n", Json::object() } }, ReplyStatus::Finished },
        EventCase { "max_tokens_with_complete_inputs_is_a_normal_end",
            { start + tool_use(0, "t1", "n") + input_piece("0", R"("{}")") + block_stop("0")
                + sse::message_delta("max_tokens", std::nullopt) + stop },
            { usage(std::nullopt, std::nullopt), ToolCall { "t1", "n", Json::object() },
                usage(std::nullopt, std::nullopt) },
            ReplyStatus::Finished, "max_tokens" },
        EventCase { "same_index_twice",
            { start + tool_use(1, "first", "n") + tool_use(1, "second", "n") + input_piece("1", R"("{\"a\":1}")")
                + block_stop("1") + block_stop("1") + stop },
            { usage(std::nullopt, std::nullopt), ToolCall { "first", "n", Json { { "a", 1 } } },
                ToolCall { "second", "n", Json::object() } },
            ReplyStatus::Finished },
        EventCase { "stop_for_unknown_index_is_ignored",
            { start + block_stop("9") + block_stop("-1") + block_stop("\"x\"")
                + line_event(R"({"type":"content_block_stop"})") + stop },
            { usage(std::nullopt, std::nullopt) }, ReplyStatus::Finished },
        EventCase { "input_for_unknown_index", { start + input_piece("9", R"("{}")") },
            { usage(std::nullopt, std::nullopt) }, ReplyStatus::Invalid },
        EventCase { "input_without_index", { start + tool_use(0, "t", "n") + input_piece("null", R"("{}")") },
            { usage(std::nullopt, std::nullopt) }, ReplyStatus::Invalid },
        EventCase { "id_of_128_bytes_and_name_of_64",
            { start + tool_use(0, std::string(128, 'i'), std::string(64, 'n')) + block_stop("0") + stop },
            { usage(std::nullopt, std::nullopt),
                ToolCall { std::string(128, 'i'), std::string(64, 'n'), Json::object() } },
            ReplyStatus::Finished },
        EventCase { "id_of_129_bytes", { start + tool_use(0, std::string(129, 'i'), "n") },
            { usage(std::nullopt, std::nullopt) }, ReplyStatus::Invalid },
        EventCase {
            "empty_id", { start + tool_use(0, "", "n") }, { usage(std::nullopt, std::nullopt) }, ReplyStatus::Invalid },
        EventCase { "empty_name", { start + tool_use(0, "t", "") }, { usage(std::nullopt, std::nullopt) },
            ReplyStatus::Invalid },
        EventCase { "name_of_65_bytes", { start + tool_use(0, "t", std::string(65, 'n')) },
            { usage(std::nullopt, std::nullopt) }, ReplyStatus::Invalid },
        EventCase { "negative_index",
            { start
                + line_event(
                    R"({"type":"content_block_start","index":-1,"content_block":{"type":"tool_use","id":"t","name":"n"}})") },
            { usage(std::nullopt, std::nullopt) }, ReplyStatus::Invalid },
        EventCase { "id_that_is_not_a_string",
            { start
                + line_event(
                    R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":5,"name":"n"}})") },
            { usage(std::nullopt, std::nullopt) }, ReplyStatus::Invalid },
        EventCase { "failed_input_drops_that_call_only",
            { start + tool_use(0, "bad", "n") + input_piece("0", R"("{\"a\":")") + block_stop("0")
                + tool_use(1, "good", "n") + block_stop("1") + sse::message_delta("max_tokens", std::nullopt) + stop },
            { usage(std::nullopt, std::nullopt), ToolCall { "good", "n", Json::object() },
                usage(std::nullopt, std::nullopt) },
            ReplyStatus::LengthLimit },
        EventCase { "tool_use_never_stopped_at_max_tokens",
            { start + tool_use(0, "open", "n") + input_piece("0", R"("{}")")
                + sse::message_delta("max_tokens", std::nullopt) + stop },
            { usage(std::nullopt, std::nullopt), usage(std::nullopt, std::nullopt) }, ReplyStatus::LengthLimit },
        EventCase { "tool_use_never_stopped_otherwise",
            { start + tool_use(0, "open", "n") + sse::message_delta("tool_use", std::nullopt) + stop },
            { usage(std::nullopt, std::nullopt), usage(std::nullopt, std::nullopt) }, ReplyStatus::Invalid }),
    [](const auto& info) { return std::string(info.param.name); });

// The limit applies to the sum over the reply, not to a single piece, and counts the text inside
// the deltas without the JSON around it.
TEST(ReplyEvents, DeltaPiecesMayTotalFourMebibytes)
{
    const std::size_t piece = 1'000'000;
    auto text = [&](std::size_t size) { return sse::text_delta(0, std::string(size, 'x')); };
    // Spaces need no escaping, so the decoded piece has the same 1,000,000 bytes. The block is not
    // stopped in this test, so no tool call comes of it.
    std::string tool_piece = input_piece("0", "\"" + std::string(piece, ' ') + "\"");
    // Text and tool input count alike: 1,000,000 of input and 3,194,304 of text reach the limit exactly.
    std::vector<std::string> at_limit
        = { start, tool_use(0, "t", "n"), tool_piece, text(piece), text(piece), text(piece), text(194'304) };
    ReplyEventReader reader;
    std::size_t events = 0;
    auto sink = [&](StreamEvent&&) { return ++events, true; };
    // start and the tool_use block are fed as well but add nothing to the total.
    for (const auto& chunk : at_limit)
        ASSERT_EQ(reader.feed(chunk, sink), ReplyStatus::Reading);
    EXPECT_EQ(reader.delta_total(), 4'194'304u);
    // An empty piece adds 0 and passes, as a total equal to the limit is still allowed.
    EXPECT_EQ(reader.feed(sse::text_delta(0, ""), sink), ReplyStatus::Reading);
    EXPECT_EQ(reader.feed(text(1), sink), ReplyStatus::Invalid);
    EXPECT_EQ(events, 6u); // one Usage, four pieces of text, the empty piece; not the piece over the limit
}

TEST(ReplyEvents, RefusingSinkEndsTheReply)
{
    ReplyEventReader reader;
    std::vector<StreamEvent> seen;
    auto sink = [&](StreamEvent&& event) {
        seen.push_back(std::move(event));
        // False for the second event: the Usage of start makes the size 1 and the text a makes it
        // 2. The text b and the stop stand in the same chunk but are left unhandled.
        return seen.size() < 2;
    };
    EXPECT_EQ(
        reader.feed(start + sse::text_delta(0, "a") + sse::text_delta(0, "b") + stop, sink), ReplyStatus::SinkStopped);
    EXPECT_EQ(seen.size(), 2u);
    // The ending is final: a further chunk returns the same status and the sink is not called.
    EXPECT_EQ(reader.feed(sse::text_delta(0, "c"), sink), ReplyStatus::SinkStopped);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(ReplyEvents, ASplitFailureDropsTheWholeChunk)
{
    // The line that is not UTF-8 fails the chunk before any of its events is handled, even a
    // "message_stop" standing before it.
    auto result = read({ start, sse::text_delta(0, "kept"), sse::text_delta(0, "lost") + stop + ": \xff\n" });
    // The text "kept" came in an earlier chunk and stays delivered. The stop shares the failed
    // chunk, so the status is Invalid and not Finished.
    EXPECT_EQ(result.status, ReplyStatus::Invalid);
    EXPECT_EQ(result.events, (std::vector<StreamEvent> { usage(std::nullopt, std::nullopt), TextDelta { "kept" } }));
}

} // namespace
} // namespace lv::provider
