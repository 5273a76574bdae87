#pragma once
// Reads the event protocol of one streamed reply: splits each body chunk into events and turns
// them into StreamEvents and a stop reason. Free of <expected> so it can be fuzzed on its own.

#include "provider/gateway/sse_splitter.hpp"
#include "provider/gateway/stream_event.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::provider {

// Text and tool-input pieces of one reply may add up to at most this many bytes.
inline constexpr std::uint64_t reply_delta_limit = 4'194'304;
inline constexpr std::size_t tool_use_id_limit = 128;
inline constexpr std::size_t tool_name_limit = 64;

enum class ReplyStatus {
    Reading, // the reply goes on; feed the next chunk
    Finished, // "message_stop": stop_reason() is the result
    Invalid, // an unusable answer
    Interrupted, // the gateway sent an "error" event
    LengthLimit, // a tool input was cut off by the length limit
    SinkStopped, // the sink refused an event; its own reason ends the reply
};

// A tool use that has begun and not yet ended.
struct PendingToolUse {
    std::string id;
    std::string name;
    std::uint64_t index = 0;
    std::string input_json;
};

class ReplyEventReader {
public:
    // Receives each event at once, in arrival order; returning false ends the reply.
    using Sink = std::function<bool(StreamEvent&&)>;

    // Consumes one body chunk. Once the status is no longer Reading it stays as it is and
    // nothing more is read or delivered.
    ReplyStatus feed(std::string_view chunk, const Sink& sink);

    ReplyStatus status() const { return status_; }
    const StopReason& stop_reason() const { return stop_reason_; }
    // Bytes held for an unfinished line and event.
    std::size_t pending_bytes() const { return splitter_.line.size() + splitter_.event_data.size(); }
    std::uint64_t delta_total() const { return delta_total_; }

private:
    ReplyStatus handle_event(std::string_view data, const Sink& sink);
    ReplyStatus handle_started_event(const std::string& type, const Json& event, const Sink& sink);
    ReplyStatus begin_tool_use(const Json& event);
    ReplyStatus handle_delta(const Json& event, const Sink& sink);
    ReplyStatus finish_tool_use(const Json& event, const Sink& sink);
    // The open tool use the event's "index" names; end() when none, or the index is no valid one.
    std::vector<PendingToolUse>::iterator find_pending(const Json& event);
    ReplyStatus end_reply() const;

    ReplyStatus status_ = ReplyStatus::Reading;
    bool started_ = false;
    bool tool_input_failed_ = false;
    std::uint64_t delta_total_ = 0;
    StopReason stop_reason_;
    std::vector<PendingToolUse> pending_;
    SseSplitter splitter_;
    SseEvents events_;
};

} // namespace lv::provider
