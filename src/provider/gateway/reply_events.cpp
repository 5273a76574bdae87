/*
 * Turns the body chunks of one streamed reply into StreamEvents for a sink and a final status.
 * feed splits a chunk into events and runs them through handle_event until one yields a status
 * other than Reading, which then sticks. Text and usage go to the sink as they arrive, while a
 * tool use is collected in pending_ from its start event through its input pieces and emitted as
 * one ToolCall at its stop event. "message_stop" lets end_reply judge whether every tool use came
 * through complete.
 */
#include "provider/gateway/reply_events.hpp"

#include "util/utf8.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace lv::provider {

namespace {

// Null in gives null out, so lookups chain without checks between them: a "message_start" lacking
// "message" yields a null usage and two empty counts. The result points into value and lives no
// longer than it.
const Json* member(const Json* value, std::string_view key)
{
    if (!value || !value->is_object()) return nullptr;
    auto found = value->find(key);
    return found == value->end() ? nullptr : &*found;
}

const std::string* string_member(const Json* value, std::string_view key)
{
    const Json* found = member(value, key);
    return found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// A non-negative JSON integer.
std::optional<std::uint64_t> block_index(const Json* value)
{
    if (!value) return std::nullopt;
    // Takes both the unsigned and the signed way Json may store an integer; -1 and 1.0 give
    // nullopt.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer()) {
        auto index = value->get<std::int64_t>();
        if (index >= 0) return static_cast<std::uint64_t>(index);
    }
    return std::nullopt;
}

// A JSON integer from 0 to 2^63 - 1; anything else is no count.
std::optional<std::int64_t> token_count(const Json* value)
{
    auto count = block_index(value);
    if (!count || *count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(*count);
}

Usage usage_from(const Json* usage)
{
    return Usage { token_count(member(usage, "input_tokens")), token_count(member(usage, "output_tokens")) };
}

ReplyStatus emit(const ReplyEventReader::Sink& sink, StreamEvent event)
{
    return sink(std::move(event)) ? ReplyStatus::Reading : ReplyStatus::SinkStopped;
}

} // namespace

ReplyStatus ReplyEventReader::feed(std::string_view chunk, const Sink& sink)
{
    if (status_ != ReplyStatus::Reading) return status_;
    // A failed split ends the reply before the loop, so events completed earlier in the same chunk
    // are not delivered either.
    if (split_sse_events(splitter_, chunk, events_) != SplitStatus::Ok) return status_ = ReplyStatus::Invalid;
    // Events can be views into chunk, so they have to be handled before feed returns.
    for (std::size_t i = 0; i < events_.size(); ++i) {
        status_ = handle_event(events_[i], sink);
        // The events after the one that ended the reply are not read.
        if (status_ != ReplyStatus::Reading) break;
    }
    return status_;
}

ReplyStatus ReplyEventReader::handle_event(std::string_view data, const Sink& sink)
{
    auto event = parse_json(data);
    if (!event) return ReplyStatus::Invalid;
    const std::string* type = string_member(&*event, "type");
    if (!type) return ReplyStatus::Reading;
    // Tested before started_, so an error counts even when no "message_start" came first.
    if (*type == "error") return ReplyStatus::Interrupted;
    if (*type == "message_start") {
        started_ = true;
        return emit(sink, usage_from(member(member(&*event, "message"), "usage")));
    }
    // Before the first "message_start" every other event is ignored.
    if (!started_) return ReplyStatus::Reading;
    return handle_started_event(*type, *event, sink);
}

ReplyStatus ReplyEventReader::handle_started_event(const std::string& type, const Json& event, const Sink& sink)
{
    if (type == "content_block_start") {
        const std::string* block_type = string_member(member(&event, "content_block"), "type");
        if (block_type && *block_type == "tool_use") return begin_tool_use(event);
        return ReplyStatus::Reading;
    }
    if (type == "content_block_delta") return handle_delta(event, sink);
    if (type == "content_block_stop") return finish_tool_use(event, sink);
    if (type == "message_delta") {
        // A delta without a reason keeps the earlier one, and a later reason replaces it.
        // end_reply reads the value when "message_stop" arrives.
        if (const std::string* reason = string_member(member(&event, "delta"), "stop_reason")) stop_reason_ = *reason;
        return emit(sink, usage_from(member(&event, "usage")));
    }
    if (type == "message_stop") return end_reply();
    return ReplyStatus::Reading;
}

ReplyStatus ReplyEventReader::begin_tool_use(const Json& event)
{
    auto index = block_index(member(&event, "index"));
    const Json* block = member(&event, "content_block");
    const std::string* id = string_member(block, "id");
    const std::string* name = string_member(block, "name");
    if (!index || !id || id->empty() || id->size() > tool_use_id_limit || !name || name->empty()
        || name->size() > tool_name_limit)
        return ReplyStatus::Invalid;
    // An "input" given with the start is not read; the input arrives as pieces.
    pending_.push_back(PendingToolUse { *id, *name, *index, {} });
    return ReplyStatus::Reading;
}

ReplyStatus ReplyEventReader::handle_delta(const Json& event, const Sink& sink)
{
    const Json* delta = member(&event, "delta");
    const std::string* delta_type = string_member(delta, "type");
    if (!delta_type) return ReplyStatus::Reading;
    bool is_text = *delta_type == "text_delta";
    if (!is_text && *delta_type != "input_json_delta") return ReplyStatus::Reading;

    const std::string* piece = string_member(delta, is_text ? "text" : "partial_json");
    if (!piece) return ReplyStatus::Invalid;
    // Text and tool input share one total, checked before the piece is used: exactly 4,194,304
    // bytes pass, and one more makes the reply Invalid. Other delta types have returned above and
    // do not count.
    delta_total_ += piece->size();
    if (delta_total_ > reply_delta_limit) return ReplyStatus::Invalid;
    if (is_text) return emit(sink, TextDelta { *piece });

    auto found = find_pending(event);
    if (found == pending_.end()) return ReplyStatus::Invalid;
    found->input_json.append(*piece);
    return ReplyStatus::Reading;
}

std::vector<PendingToolUse>::iterator ReplyEventReader::find_pending(const Json& event)
{
    auto index = block_index(member(&event, "index"));
    if (!index) return pending_.end();
    return std::find_if(
        pending_.begin(), pending_.end(), [&](const PendingToolUse& use) { return use.index == *index; });
}

ReplyStatus ReplyEventReader::finish_tool_use(const Json& event, const Sink& sink)
{
    auto found = find_pending(event);
    // Text blocks send a stop too but never enter pending_, so an unmatched index is normal here,
    // unlike in handle_delta.
    if (found == pending_.end()) return ReplyStatus::Reading;
    // Moved out first, because erase invalidates found.
    PendingToolUse use = std::move(*found);
    pending_.erase(found);

    Json input = Json::object();
    // A tool called without arguments may send no pieces or only blanks; its input is then the
    // empty object.
    if (!trim_unicode(use.input_json).empty()) {
        auto parsed = parse_json(use.input_json);
        if (!parsed) {
            // Only noted here, since the stop reason that tells a cut-off input from a broken one
            // may still be to come.
            tool_input_failed_ = true;
            return ReplyStatus::Reading;
        }
        input = std::move(*parsed);
    }
    return emit(sink, ToolCall { std::move(use.id), std::move(use.name), std::move(input) });
}

// Input cut off after {"a": gives LengthLimit if the stop reason is "max_tokens", and Invalid with
// another reason or none.
ReplyStatus ReplyEventReader::end_reply() const
{
    // A tool use still open at the end was cut off just like one whose input did not parse:
    // dropping it would report a lost call as a finished reply.
    if (tool_input_failed_ || !pending_.empty())
        return stop_reason_ == "max_tokens" ? ReplyStatus::LengthLimit : ReplyStatus::Invalid;
    return ReplyStatus::Finished;
}

} // namespace lv::provider
