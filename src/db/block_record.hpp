#pragma once
// Block: one content block of a stored message and of the model protocol, tagged by "type".

#include "util/app_error.hpp"
#include "util/json.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lv::db {

struct TextBlock {
    std::string text;
    bool operator==(const TextBlock&) const = default;
};

struct ToolUseBlock {
    std::string id;
    std::string name;
    Json input; // any JSON value; objects keep their keys in byte order
    bool operator==(const ToolUseBlock&) const = default;
};

struct ToolResultBlock {
    std::string tool_use_id;
    std::string content;
    bool is_error = false;
    bool operator==(const ToolResultBlock&) const = default;
};

using Block = std::variant<TextBlock, ToolUseBlock, ToolResultBlock>;

// The record form, as stored and as the page receives it: "type" first, then the variant's
// fields in declared order.
RecordJson to_json(const Block& block);
RecordJson to_json(const std::vector<Block>& blocks);

// The generic form sent to the gateway: "type" and every field, keys in byte order.
Json to_generic_json(const Block& block);

// The compact JSON text of a block list, exactly what the `blocks` column holds.
// Text that is not valid UTF-8 cannot be written: Validation "This response could not be saved.".
AppResult<std::string> blocks_text(const std::vector<Block>& blocks);

// Reads one block: "type" is one of the three names and may stand anywhere; every field is
// required except is_error (false when absent); other keys are ignored.
std::expected<Block, std::string> block_from_json(const Json& value);

// Reads a JSON array of blocks from text. A named key given twice in a block, or any block that
// breaks a rule, fails the whole list.
std::expected<std::vector<Block>, std::string> parse_blocks(std::string_view text);

} // namespace lv::db
