#pragma once
// What one model turn sends to the gateway, and what the gateway's streamed reply hands back.
// Kept free of <expected> so the event reader can be fuzzed on its own.

#include "util/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lv::provider {

// One model turn as the conversation engine builds it; read, never kept.
struct ReplyRequest {
    std::string model;
    std::vector<Json> messages; // the conversation in the gateway's message form
    std::vector<Json> tools; // tool definitions; empty sends no "tools"
    std::optional<std::string> system;
};

// One piece of reply text, possibly empty.
struct TextDelta {
    std::string text;
    bool operator==(const TextDelta&) const = default;
};

// One complete tool use.
struct ToolCall {
    std::string id;
    std::string name;
    Json input;
    bool operator==(const ToolCall&) const = default;
};

// Token counts; a count is present only when the gateway sent an integer from 0 to 2^63 - 1.
struct Usage {
    std::optional<std::int64_t> input_tokens;
    std::optional<std::int64_t> output_tokens;
    bool operator==(const Usage&) const = default;
};

using StreamEvent = std::variant<TextDelta, ToolCall, Usage>;

// The gateway's reason for ending a reply ("end_turn", "tool_use", "max_tokens", ...), absent
// when it gave none.
using StopReason = std::optional<std::string>;

} // namespace lv::provider
