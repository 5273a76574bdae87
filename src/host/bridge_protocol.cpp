#include "host/bridge_protocol.hpp"

#include "util/json_scan.hpp"

namespace lv::host {

namespace {

// Ids travel as JavaScript numbers; larger ones would not survive the round trip.
constexpr std::uint64_t largest_safe_integer = (std::uint64_t(1) << 53) - 1;
constexpr std::size_t longest_page_id = 64;

std::optional<std::string> page_of(const Json& message)
{
    auto page = message.find("page");
    if (page == message.end() || !page->is_string()) return std::nullopt;
    const auto& text = page->get_ref<const std::string&>();
    if (text.empty() || text.size() > longest_page_id) return std::nullopt;
    return text;
}

std::optional<std::uint64_t> id_of(const Json& message)
{
    auto id = message.find("id");
    if (id == message.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > largest_safe_integer)
        return std::nullopt;
    return id->get<std::uint64_t>();
}

// The page and id of a call, from members read whole or from the leading members of a text
// that could not be read.
std::optional<UnreadableCall> call_header(const Json& members)
{
    auto kind = members.find("t");
    if (kind == members.end() || *kind != "invoke") return std::nullopt;
    auto page = page_of(members);
    auto id = id_of(members);
    if (!page || !id) return std::nullopt;
    return UnreadableCall { std::move(*page), *id };
}

} // namespace

std::optional<PageMessage> parse_page_message(std::string_view text)
{
    auto parsed = parse_json(text, { .replace_unpaired_surrogates = true });
    if (!parsed) {
        auto header = call_header(leading_scalar_members(text));
        if (!header) return std::nullopt;
        return *header;
    }
    if (!parsed->is_object()) return std::nullopt;
    const Json& message = *parsed;
    if (auto kind = message.find("t"); kind != message.end() && *kind == "hello") {
        auto page = page_of(message);
        if (!page) return std::nullopt;
        return HelloMessage { std::move(*page) };
    }
    auto header = call_header(message);
    if (!header) return std::nullopt;
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return *header;
    InvokeMessage invoke;
    invoke.page = std::move(header->page);
    invoke.id = header->id;
    invoke.cmd = cmd->get<std::string>();
    if (auto args = message.find("args"); args != message.end()) invoke.args = *args;
    return invoke;
}

namespace {

std::string result_head(std::uint64_t id, bool ok)
{
    return R"({"t":"r","id":)" + std::to_string(id) + (ok ? R"(,"ok":true,"v":)" : R"(,"ok":false,"e":)");
}

} // namespace

std::string result_item(std::uint64_t id, bool ok, const RecordJson& value)
{
    return result_item_from_text(id, ok, JsonText { dump_json(value) });
}

std::string result_item_from_text(std::uint64_t id, bool ok, std::string_view value_json)
{
    // Written around the value's own text, so a large answer is not copied into a new tree.
    std::string item = result_head(id, ok);
    item.reserve(item.size() + value_json.size() + 1);
    item += value_json;
    item.push_back('}');
    return item;
}

std::string result_item_from_text(std::uint64_t id, bool ok, JsonText value)
{
    std::string head = result_head(id, ok);
    std::string& item = value.text;
    // Without room for the head and the brace the text would be copied anyway, once, as above.
    if (item.capacity() < item.size() + head.size() + 1) return result_item_from_text(id, ok, std::string_view(item));
    item.insert(0, head);
    item.push_back('}');
    return std::move(item);
}

std::string channel_item(std::uint64_t channel, std::uint64_t seq, const RecordJson& message)
{
    return channel_item_from_text(channel, seq, dump_json(message));
}

std::string channel_item_from_text(std::uint64_t channel, std::uint64_t seq, std::string_view message_json)
{
    // Written around the message's own text, so a streamed piece is not copied into a new tree.
    std::string item = R"({"t":"c","ch":)" + std::to_string(channel) + R"(,"seq":)" + std::to_string(seq) + R"(,"m":)";
    item.reserve(item.size() + message_json.size() + 1);
    item += message_json;
    item.push_back('}');
    return item;
}

std::string channel_end_item(std::uint64_t channel, std::int64_t last)
{
    RecordJson item = RecordJson::object();
    item["t"] = "ce";
    item["ch"] = channel;
    item["last"] = last;
    return dump_json(item);
}

std::string event_item(std::uint64_t handler, std::string_view event, std::uint64_t event_id, const RecordJson& payload)
{
    RecordJson item = RecordJson::object();
    item["t"] = "e";
    item["h"] = handler;
    item["ev"] = event;
    item["eid"] = event_id;
    item["p"] = payload;
    return dump_json(item);
}

} // namespace lv::host
