/*
 * Turns one-line JSON commands into actions on a fake gateway and answers each with a JSON object.
 * GatewayScript::run parses the line, picks the command by its "cmd" member and hands it to a
 * builder, which checks the members and returns either a complete response or an error text. Reply
 * commands queue their response on the gateway; others set the model list, report received
 * requests or wait for an event. Errors travel back as values and end up in the answer's "error"
 * member, so a bad command changes no queue. The only state the script advances itself is the
 * counter for generated tool ids.
 */
#include "fake_gateway/gateway_script.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lv::testing {

namespace {

using namespace std::chrono_literals;

// Holds either a checked value or the text that run puts into the "error" member.
template <typename T> using Result = std::expected<T, std::string>;

// Upper bounds for command members. The wait limit applies to each delay or timeout on its own,
// not to the sum over a reply.
constexpr std::int64_t longest_wait_ms = 120'000;
constexpr std::int64_t most_deltas = 1'000'000;
constexpr std::int64_t highest_rate = 10'000;

// The returned error converts to a Result of any value type, so each parser can return it
// directly.
std::unexpected<std::string> refuse(std::string text)
{
    return std::unexpected(std::move(text));
}

// Without a fallback the member is required. The fallback covers only an absent key: one that is
// present with another type, null included, is refused.
Result<std::string> text_member(const Json& command, std::string_view key, std::optional<std::string> fallback)
{
    auto found = command.find(key);
    if (found == command.end()) {
        if (fallback) return *fallback;
        return refuse("\"" + std::string(key) + "\" is missing");
    }
    if (!found->is_string()) return refuse("\"" + std::string(key) + "\" must be a string");
    return found->get<std::string>();
}

// Both bounds are inclusive. The fallback is returned without a range check, so callers must pass
// one that fits.
Result<std::int64_t> integer_member(const Json& command, std::string_view key, std::optional<std::int64_t> fallback,
    std::int64_t low, std::int64_t high)
{
    auto found = command.find(key);
    if (found == command.end()) {
        if (fallback) return *fallback;
        return refuse("\"" + std::string(key) + "\" is missing");
    }
    // The type is tested first, so the value is read as an integer only when it is one.
    if (!found->is_number_integer() || found->get<std::int64_t>() < low || found->get<std::int64_t>() > high)
        return refuse("\"" + std::string(key) + "\" must be a whole number from " + std::to_string(low) + " to "
            + std::to_string(high));
    return found->get<std::int64_t>();
}

// An empty list is accepted here; streamed_reply, which cannot work with one, checks for that
// itself.
Result<std::vector<std::string>> pieces_member(const Json& command)
{
    auto found = command.find("pieces");
    if (found == command.end() || !found->is_array()) return refuse("\"pieces\" must be a list of strings");
    std::vector<std::string> pieces;
    for (const Json& piece : *found) {
        if (!piece.is_string()) return refuse("\"pieces\" must be a list of strings");
        pieces.push_back(piece.get<std::string>());
    }
    return pieces;
}

Result<std::chrono::milliseconds> wait_member(const Json& command, std::string_view key, std::int64_t fallback)
{
    auto value = integer_member(command, key, fallback, 0, longest_wait_ms);
    // The error has to be wrapped anew because the two results hold different value types.
    if (!value) return std::unexpected(value.error());
    return std::chrono::milliseconds(*value);
}

// The end of a reply whose one text block is open.
std::string text_ending(const std::string& stop_reason)
{
    // The order matters to a streaming client: the open block is closed before the message gets
    // its stop reason and ends.
    return sse::block_stop(0) + sse::message_delta(stop_reason) + sse::message_stop();
}

// All members are checked before the response is built, so a refused command leaves nothing half
// made.
Result<FakeResponse> text_reply(const Json& command)
{
    auto pieces = pieces_member(command);
    if (!pieces) return std::unexpected(pieces.error());
    auto delay = wait_member(command, "delay_ms", 0);
    if (!delay) return std::unexpected(delay.error());
    auto stop_reason = text_member(command, "stop_reason", "end_turn");
    if (!stop_reason) return std::unexpected(stop_reason.error());
    auto then = text_member(command, "then", "finish");
    if (!then) return std::unexpected(then.error());
    if (*then != "finish" && *then != "stall") return refuse("\"then\" must be \"finish\" or \"stall\"");

    // Opens text block 0, which the deltas below write to and text_ending closes.
    FakeResponse response = FakeResponse::sse(sse::message_start() + sse::text_start(0));
    // The first piece goes out without a wait, so the delay falls between pieces and before the
    // ending. Three pieces at 100 ms are sent at about 0, 100 and 200 ms, and the ending at 300
    // ms.
    for (std::size_t index = 0; index < pieces->size(); ++index)
        response.then(sse::text_delta(0, (*pieces)[index]), index == 0 ? 0ms : *delay);
    // A stalled reply gets no ending: its text block and message stay open.
    if (*then == "stall")
        response.then_stall();
    else
        response.then(text_ending(*stop_reason), *delay);
    return response;
}

// A tool input's JSON in two partial pieces, cut on a character boundary.
std::vector<std::string> input_pieces(const Json& input)
{
    std::string text = dump_json(input);
    std::size_t cut = text.size() / 2;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves right past them. If
    // byte 7 of a 14-byte text is the second byte of a character, the cut becomes 8. Both pieces
    // are non-empty, because an object's text has at least its two braces and the last one stops
    // the search.
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        ++cut;
    return { text.substr(0, cut), text.substr(cut) };
}

// The caller owns next_id and keeps it between commands, so generated ids do not repeat from one
// reply to the next.
Result<FakeResponse> tool_reply(const Json& command, std::size_t& next_id)
{
    auto text = text_member(command, "text", "");
    if (!text) return std::unexpected(text.error());
    auto stop_reason = text_member(command, "stop_reason", "tool_use");
    if (!stop_reason) return std::unexpected(stop_reason.error());
    auto calls = command.find("calls");
    if (calls == command.end() || !calls->is_array() || calls->empty())
        return refuse("\"calls\" must be a list of tool calls");

    std::vector<sse::ToolUse> uses;
    for (const Json& call : *calls) {
        if (!call.is_object()) return refuse("each call must be an object");
        auto name = text_member(call, "name", std::nullopt);
        if (!name) return std::unexpected(name.error());
        auto input = call.find("input");
        if (input == call.end() || !input->is_object()) return refuse("\"input\" must be an object");
        auto id = text_member(call, "id", "toolu_fake_" + std::to_string(next_id));
        if (!id) return std::unexpected(id.error());
        // Advances for calls that bring their own id too. With the counter at 4, three calls of
        // which the second has an id get toolu_fake_4, that id and toolu_fake_6.
        ++next_id;
        uses.push_back(sse::ToolUse { *id, *name, input_pieces(*input) });
    }
    return FakeResponse::sse(sse::tool_reply(*text, uses, *stop_reason));
}

Result<FakeResponse> streamed_reply(const Json& command)
{
    auto pieces = pieces_member(command);
    if (!pieces) return std::unexpected(pieces.error());
    // The piece is chosen modulo the list's size below, so an empty list would divide by zero.
    if (pieces->empty()) return refuse("\"pieces\" must hold at least one string");
    auto count = integer_member(command, "count", std::nullopt, 1, most_deltas);
    if (!count) return std::unexpected(count.error());
    auto rate = integer_member(command, "rate", std::nullopt, 1, highest_rate);
    if (!rate) return std::unexpected(rate.error());

    // Delays are whole milliseconds: above 1,000 a second, several deltas share one write.
    const std::int64_t per_write = (*rate + 999) / 1000;
    // Adding half the rate rounds to the nearest millisecond. A rate of 50 gives one delta per
    // write and 1025 / 50 = 20 ms; 2,500 gives three per write and 4250 / 2500 = 1 ms. The delay
    // cannot become 0, since per_write is at least a thousandth of the rate.
    const auto delay = std::chrono::milliseconds((1000 * per_write + *rate / 2) / *rate);
    FakeResponse response = FakeResponse::sse(sse::message_start() + sse::text_start(0));
    for (std::int64_t sent = 0; sent < *count; sent += per_write) {
        std::string bytes;
        // The pieces repeat in turn until count deltas are made, and min shortens the last write.
        // A count of 5 with three per write and pieces a, b gives "aba" and then "ba", as separate
        // deltas.
        for (std::int64_t index = sent; index < std::min(*count, sent + per_write); ++index)
            bytes += sse::text_delta(0, (*pieces)[static_cast<std::size_t>(index) % pieces->size()]);
        response.then(std::move(bytes), sent == 0 ? 0ms : delay);
    }
    response.then(text_ending("end_turn"), delay);
    return response;
}

// Yields pairs of id and display name; a model without a name shows its id. An empty list is
// allowed.
Result<std::vector<std::pair<std::string, std::string>>> model_list(const Json& command)
{
    auto models = command.find("models");
    if (models == command.end() || !models->is_array()) return refuse("\"models\" must be a list");
    std::vector<std::pair<std::string, std::string>> out;
    for (const Json& model : *models) {
        if (!model.is_object()) return refuse("each model must be an object");
        auto id = text_member(model, "id", std::nullopt);
        if (!id) return std::unexpected(id.error());
        auto name = text_member(model, "name", *id);
        if (!name) return std::unexpected(name.error());
        out.emplace_back(*id, *name);
    }
    return out;
}

RecordJson request_record(const FakeRequest& request)
{
    RecordJson record = RecordJson::object();
    record["method"] = request.method;
    record["path"] = request.path;
    if (!request.query.empty()) record["query"] = request.query;
    // The body takes one of three forms: null when empty, the parsed value when it is JSON, and
    // otherwise the raw text as a string.
    if (request.body.empty())
        record["body"] = nullptr;
    else if (auto body = parse_json(request.body))
        record["body"] = to_record_json(*body);
    else
        record["body"] = request.body;
    // Reduced to whether the client left; the stored value itself is not reported.
    record["client_gone"] = request.client_gone.has_value();
    return record;
}

} // namespace

GatewayScript::GatewayScript(FakeGateway& gateway)
    : gateway_(gateway)
{
}

// Each path returns an answer with "ok", and a failed one adds "error". Commands that wait block
// the caller until the event comes or the timeout ends.
RecordJson GatewayScript::run(std::string_view line)
{
    RecordJson answer = RecordJson::object();
    auto parsed = parse_json(line);
    // Done before any check can fail, so that error answers carry the id as well. It is echoed
    // whatever its JSON type, and left out when the command has none.
    if (parsed && parsed->is_object())
        if (auto id = parsed->find("id"); id != parsed->end()) answer["id"] = to_record_json(*id);
    auto fail = [&](std::string text) {
        answer["ok"] = false;
        answer["error"] = std::move(text);
        return answer;
    };
    if (!parsed || !parsed->is_object()) return fail("a command is one JSON object on one line");
    const Json& command = *parsed;
    auto name = text_member(command, "cmd", std::nullopt);
    if (!name) return fail(name.error());

    // Common end of the three reply commands: a refused response becomes an error answer and never
    // reaches the gateway's queue.
    auto queued = [&](Result<FakeResponse> response) {
        if (!response) return fail(response.error());
        gateway_.queue_reply(std::move(*response));
        answer["ok"] = true;
        return answer;
    };

    if (*name == "text") return queued(text_reply(command));
    if (*name == "tools") return queued(tool_reply(command, next_tool_id_));
    if (*name == "stream") return queued(streamed_reply(command));
    if (*name == "models") {
        auto models = model_list(command);
        if (!models) return fail(models.error());
        // Set as the fallback for this route, not queued, so it takes no place among the scripted
        // replies.
        gateway_.set_fallback("GET", "/v1/models", FakeResponse::models_page(*models, false));
        answer["ok"] = true;
        return answer;
    }
    if (*name == "requests") {
        auto from = integer_member(command, "from", 0, 0, std::numeric_limits<std::int64_t>::max());
        if (!from) return fail(from.error());
        RecordJson list = RecordJson::array();
        auto requests = gateway_.requests();
        // A start beyond the last request gives an empty list, not an error.
        for (std::size_t index = static_cast<std::size_t>(*from); index < requests.size(); ++index)
            list.push_back(request_record(requests[index]));
        answer["ok"] = true;
        answer["requests"] = std::move(list);
        return answer;
    }
    if (*name == "wait") {
        auto count = integer_member(command, "count", std::nullopt, 0, std::numeric_limits<std::int64_t>::max());
        if (!count) return fail(count.error());
        auto timeout = wait_member(command, "timeout_ms", 20'000);
        if (!timeout) return fail(timeout.error());
        // Running out of time is reported as a failed command, with the number of requests counted
        // after the wait.
        if (!gateway_.wait_for_requests(static_cast<std::size_t>(*count), *timeout))
            return fail("only " + std::to_string(gateway_.request_count()) + " requests came");
        answer["ok"] = true;
        return answer;
    }
    if (*name == "wait_gone") {
        // A zero-based position, so 0 names the first request. It is required, unlike the timeout,
        // which defaults to 20 seconds.
        auto index = integer_member(command, "index", std::nullopt, 0, std::numeric_limits<std::int64_t>::max());
        if (!index) return fail(index.error());
        auto timeout = wait_member(command, "timeout_ms", 20'000);
        if (!timeout) return fail(timeout.error());
        if (!gateway_.wait_client_gone(static_cast<std::size_t>(*index), *timeout))
            return fail("the client did not leave request " + std::to_string(*index));
        answer["ok"] = true;
        return answer;
    }
    return fail("unknown command \"" + *name + "\"");
}

} // namespace lv::testing
