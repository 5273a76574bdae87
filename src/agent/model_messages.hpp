#pragma once
// The gateway's message list built from a reply's stored history: tool uses left without a result are
// closed, tool traffic becomes text when the conversation has no tools, and same-role messages merge.

#include "db/block_record.hpp"
#include "db/message_record.hpp"
#include "util/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::agent {

inline constexpr std::string_view interrupted_result_text
    = "The app stopped before this result was saved. Check the file or rerun the command before assuming it failed.";
inline constexpr std::size_t result_text_scalars = 2000; // of a tool result shown as text

// Each message is {"content": [blocks...], "role": "user" | "assistant"}; system rows are left out.
std::vector<Json> build_provider_messages(const std::vector<db::Message>& history, bool tools_on);

// One block as sent. With tools off every block becomes a text block.
std::optional<Json> block_to_value(const db::Block& block, bool tools_on);

// The blocks of a 'complete' assistant row; each tool use is added to `pending` when tools are on.
std::vector<Json> convert_assistant_blocks(
    const std::vector<db::Block>& blocks, bool tools_on, std::vector<std::string>& pending);

// The results of a 'tool' row that answer a pending tool use, each taking its id off `pending`.
std::vector<Json> convert_tool_blocks(
    const std::vector<db::Block>& blocks, bool tools_on, std::vector<std::string>& pending);
std::optional<Json> convert_block(const db::Block& block, bool tools_on, std::vector<std::string>& pending);

// An interrupted result for every pending id, in order; `pending` is left empty.
std::vector<Json> repair_tool_history(std::vector<std::string>& pending);

// Appends the message, or merges its blocks into the last one when that has the same role.
// Empty content appends nothing.
void push_provider_message(std::vector<Json>& messages, std::string_view role, std::vector<Json> content);

// The content of every 'system' row, in order.
std::vector<std::string> collect_system_messages(const std::vector<db::Message>& rows);

} // namespace lv::agent
