#pragma once
// The stream callback of one model turn: text grows the assistant row, is flushed to the store at a
// bounded rate and goes to the page piece by piece; token counts and tool calls are collected.

#include "agent/chat_sink.hpp"
#include "db/block_record.hpp"
#include "db/message_record.hpp"
#include "provider/gateway/stream_event.hpp"
#include "state/app_state.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace lv::agent {

inline constexpr auto flush_interval = std::chrono::milliseconds(500);
inline constexpr std::size_t flush_bytes = 4096;

using SteadyClock = std::chrono::steady_clock;
using ClockSource = std::function<SteadyClock::time_point()>;

// The state of one turn. It refers to the row and the reply's state and sink; it owns the turn's blocks.
struct StreamContext {
    StreamContext(db::Message& row, AppState& state, ChatSink& sink, ClockSource clock = SteadyClock::now);

    db::Message& row;
    AppState& state;
    ChatSink& sink;
    ClockSource clock;
    std::size_t open_from; // where the text block being streamed begins in the row's content
    std::vector<db::Block> blocks; // the turn's text and tool_use blocks, in arrival order
    SteadyClock::time_point last_flush;
    std::size_t flushed_len = 0; // bytes of the row's content at the last flush
};

// Handles one event; an error ends the turn with it.
AppResult<void> on_stream_event(StreamContext& context, provider::StreamEvent event);

// Closes the text still open into a final text block; called once the stream has ended.
void close_open_text(StreamContext& context);

} // namespace lv::agent
