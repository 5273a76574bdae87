/*
 * Feeds the events of one model turn into the assistant row, the store and the sink. Text is
 * appended to the row, written to the database when a flush is due, then sent on. It stays open
 * from open_from until a tool call or the end of the stream cuts it into a block, which keeps the
 * blocks in arrival order. The caller must close the open text after the last event, or the tail
 * would be in the row but not in the blocks.
 */
#include "agent/reply_stream.hpp"

#include "db/reply_rows.hpp"
#include "util/try.hpp"

namespace lv::agent {

namespace {

AppResult<void> flush(StreamContext& context, SteadyClock::time_point now)
{
    auto db = TRY(lock_database(context.state));
    TRY_VOID(db::flush_streaming_content(*db, context.row.id, context.row.content));
    // The marks move after the write has succeeded, so a failed flush leaves its bytes counted as
    // unsaved.
    context.flushed_len = context.row.content.size();
    context.last_flush = now;
    return {};
}

AppResult<void> on_text(StreamContext& context, provider::TextDelta delta)
{
    context.row.content += delta.text;
    auto now = context.clock();
    // Either limit is enough: 4096 new bytes flush at once, while a 20-byte piece waits for a
    // delta that arrives 500 ms or more after the last flush. No timer runs here.
    if (now - context.last_flush >= flush_interval || context.row.content.size() - context.flushed_len >= flush_bytes)
        TRY_VOID(flush(context, now));
    // A page that can no longer be told stops the turn.
    if (!context.sink.send_chat_event(DeltaEvent { std::move(delta.text) }))
        return std::unexpected(AppError::cancelled());
    return {};
}

void on_usage(StreamContext& context, const provider::Usage& usage)
{
    // A later count replaces the earlier one instead of adding to it, and an absent count keeps
    // what is stored.
    if (usage.input_tokens) context.row.input_tokens = usage.input_tokens;
    if (usage.output_tokens) context.row.output_tokens = usage.output_tokens;
}

void on_tool_call(StreamContext& context, provider::ToolCall call)
{
    close_open_text(context);
    context.blocks.push_back(db::ToolUseBlock { std::move(call.id), std::move(call.name), std::move(call.input) });
}

} // namespace

// Members are initialised in declaration order, so clock must stay declared before last_flush,
// which calls it.
StreamContext::StreamContext(db::Message& row_, AppState& state_, ChatSink& sink_, ClockSource clock_)
    : row(row_)
    , state(state_)
    , sink(sink_)
    , clock(std::move(clock_))
    , open_from(row_.content.size())
    , last_flush(clock())
{
}

AppResult<void> on_stream_event(StreamContext& context, provider::StreamEvent event)
{
    if (auto text = std::get_if<provider::TextDelta>(&event)) return on_text(context, std::move(*text));
    if (auto usage = std::get_if<provider::Usage>(&event)) {
        on_usage(context, *usage);
        return {};
    }
    on_tool_call(context, std::move(std::get<provider::ToolCall>(event)));
    return {};
}

void close_open_text(StreamContext& context)
{
    const std::string& content = context.row.content;
    // Two tool calls in a row leave nothing open, and no empty text block is made.
    if (context.open_from == content.size()) return;
    context.blocks.push_back(db::TextBlock { content.substr(context.open_from) });
    context.open_from = content.size();
}

} // namespace lv::agent
