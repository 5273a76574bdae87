/*
 * Converts stored conversation rows into the message list sent to the model.
 * build_provider_messages walks the rows in order and carries a pending list of tool use ids:
 * assistant blocks add to it, matching results remove from it, and repair_tool_history answers
 * what is left with an interrupted result. push_provider_message joins neighbours of the same
 * role, so tool results and the user text after them form one message.
 */
#include "agent/model_messages.hpp"

#include "util/utf8.hpp"

#include <algorithm>

namespace lv::agent {

namespace {

Json text_block(std::string text)
{
    return Json { { "type", "text" }, { "text", std::move(text) } };
}

bool is_blank(std::string_view text)
{
    return trim_unicode(text).empty();
}

std::string result_as_text(const std::string& content)
{
    // Repaired before it is cut, so that first_scalars counts over valid UTF-8.
    std::string valid = is_valid_utf8(content) ? content : to_valid_utf8(content);
    return "[Result]\n" + std::string(first_scalars(valid, result_text_scalars));
}

std::optional<Json> block_as_text(const db::Block& block)
{
    if (auto text = std::get_if<db::TextBlock>(&block)) return text_block(text->text);
    if (auto use = std::get_if<db::ToolUseBlock>(&block))
        return text_block("[Used " + use->name + " with " + dump_json(use->input) + "]");
    return text_block(result_as_text(std::get<db::ToolResultBlock>(block).content));
}

} // namespace

std::optional<Json> block_to_value(const db::Block& block, bool tools_on)
{
    if (!tools_on) return block_as_text(block);
    return db::to_generic_json(block);
}

std::vector<Json> convert_assistant_blocks(
    const std::vector<db::Block>& blocks, bool tools_on, std::vector<std::string>& pending)
{
    std::vector<Json> out;
    for (const auto& block : blocks) {
        // Blank text blocks are left out, as blank content is for rows without blocks.
        if (auto text = std::get_if<db::TextBlock>(&block); text && is_blank(text->text)) continue;
        if (auto use = std::get_if<db::ToolUseBlock>(&block); use && tools_on) pending.push_back(use->id);
        if (auto value = block_to_value(block, tools_on)) out.push_back(std::move(*value));
    }
    return out;
}

// Accepts only a result that answers a pending tool use. Erasing the id means a second result for
// the same use is dropped, as is one with an unknown id.
std::optional<Json> convert_block(const db::Block& block, bool tools_on, std::vector<std::string>& pending)
{
    auto result = std::get_if<db::ToolResultBlock>(&block);
    if (!result) return std::nullopt;
    auto match = std::find(pending.begin(), pending.end(), result->tool_use_id);
    if (match == pending.end()) return std::nullopt;
    pending.erase(match);
    return block_to_value(block, tools_on);
}

std::vector<Json> convert_tool_blocks(
    const std::vector<db::Block>& blocks, bool tools_on, std::vector<std::string>& pending)
{
    std::vector<Json> out;
    for (const auto& block : blocks)
        if (auto value = convert_block(block, tools_on, pending)) out.push_back(std::move(*value));
    return out;
}

// Gives each open tool use an error result, then empties the list so that none is answered twice.
std::vector<Json> repair_tool_history(std::vector<std::string>& pending)
{
    std::vector<Json> results;
    for (auto& id : pending)
        results.push_back(db::to_generic_json(db::ToolResultBlock { id, std::string(interrupted_result_text), true }));
    pending.clear();
    return results;
}

void push_provider_message(std::vector<Json>& messages, std::string_view role, std::vector<Json> content)
{
    // Empty content adds no message, so callers may pass the outcome of a repair with nothing to
    // repair.
    if (content.empty()) return;
    if (!messages.empty()) {
        Json& last = messages.back();
        // Appends to the previous message when the role is the same: a tool row followed by a user
        // row yields one user message with the results first.
        if (last["role"] == std::string(role) && last["content"].is_array()) {
            for (auto& block : content)
                last["content"].push_back(std::move(block));
            return;
        }
    }
    Json array = Json::array();
    for (auto& block : content)
        array.push_back(std::move(block));
    messages.push_back(Json { { "role", std::string(role) }, { "content", std::move(array) } });
}

// Example with tools on: an assistant row uses a and b, and the tool row answers only a. The user
// message then holds the result of a followed by an interrupted result for b, and the next user
// text is appended to it.
std::vector<Json> build_provider_messages(const std::vector<db::Message>& history, bool tools_on)
{
    std::vector<Json> messages;
    std::vector<std::string> pending;
    for (const auto& row : history) {
        switch (row.role) {
        case db::Role::Assistant: {
            // Rows that are streaming, failed or cancelled are skipped whole, so their text is not
            // sent.
            if (row.status != db::MessageStatus::Complete) break;
            // Open uses of an earlier turn have to be answered before another assistant message
            // starts.
            push_provider_message(messages, "user", repair_tool_history(pending));
            std::vector<Json> content;
            if (!row.blocks) {
                if (!is_blank(row.content)) content.push_back(text_block(row.content));
            } else {
                content = convert_assistant_blocks(*row.blocks, tools_on, pending);
            }
            push_provider_message(messages, "assistant", std::move(content));
            break;
        }
        case db::Role::User: {
            // The repaired results come before the user's text in the same message.
            auto content = repair_tool_history(pending);
            content.push_back(text_block(row.content));
            push_provider_message(messages, "user", std::move(content));
            break;
        }
        case db::Role::Tool: {
            auto content = row.blocks ? convert_tool_blocks(*row.blocks, tools_on, pending) : std::vector<Json> {};
            // Runs after the row's own results have cleared their ids, so only uses left without
            // an answer are closed here.
            for (auto& result : repair_tool_history(pending))
                content.push_back(std::move(result));
            push_provider_message(messages, "user", std::move(content));
            break;
        }
        case db::Role::System:
            break;
        }
    }
    // Covers a history that ends with an assistant row whose tool uses have no tool row after
    // them.
    push_provider_message(messages, "user", repair_tool_history(pending));
    return messages;
}

// Collects, in row order, the system texts that build_provider_messages leaves out.
std::vector<std::string> collect_system_messages(const std::vector<db::Message>& rows)
{
    std::vector<std::string> texts;
    for (const auto& row : rows)
        if (row.role == db::Role::System) texts.push_back(row.content);
    return texts;
}

} // namespace lv::agent
