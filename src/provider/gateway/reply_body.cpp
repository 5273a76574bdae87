/*
 * Builds the JSON text of a streamed reply request. When the model's name begins with
 * caching_prefix, the system text and the end of the last message also get cache marks; for other
 * models both go out unmarked.
 */
#include "provider/gateway/stream_reply.hpp"

namespace lv::provider {

namespace {

constexpr std::string_view caching_prefix = "claude-";

Json cache_mark()
{
    return Json { { "type", "ephemeral" } };
}

Json cached_text_block(const std::string& text)
{
    return Json { { "cache_control", cache_mark() }, { "text", text }, { "type", "text" } };
}

// Marks the end of the last message, so the gateway may cache the conversation up to there.
void mark_last_message(Json& messages)
{
    if (messages.empty() || !messages.back().is_object()) return;
    Json& message = messages.back();
    auto content = message.find("content");
    if (content == message.end()) return;
    // A plain string has no place for a mark, so it becomes an array holding one marked text
    // block.
    if (content->is_string()) {
        *content = Json::array({ cached_text_block(content->get<std::string>()) });
        return;
    }
    if (!content->is_array() || content->empty() || !content->back().is_object()) return;
    Json& block = content->back();
    auto type = block.find("type");
    // A thinking block at the end stays unmarked, and no earlier block is marked in its place.
    if (type != block.end() && type->is_string() && (*type == "thinking" || *type == "redacted_thinking")) return;
    block["cache_control"] = cache_mark();
}

} // namespace

std::string build_reply_body(const ReplyRequest& request)
{
    // Json keeps object keys in byte order, at every depth.
    bool caching = request.model.starts_with(caching_prefix);
    Json body = Json::object();
    body["max_tokens"] = reply_max_tokens;
    body["messages"] = Json(request.messages);
    // Changes the copy held in body, so the caller's request.messages stays as it was.
    if (caching) mark_last_message(body["messages"]);
    body["model"] = request.model;
    body["stream"] = true;
    if (request.system)
        body["system"] = caching ? Json::array({ cached_text_block(*request.system) }) : Json(*request.system);
    if (!request.tools.empty()) body["tools"] = Json(request.tools);
    return dump_json(body);
}

} // namespace lv::provider
