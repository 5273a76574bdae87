#include "host/bridge_protocol.hpp"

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

} // namespace

std::optional<PageMessage> parse_page_message(std::string_view text)
{
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& message = *parsed;
    auto kind = message.find("t");
    if (kind == message.end() || !kind->is_string()) return std::nullopt;
    auto page = page_of(message);
    if (!page) return std::nullopt;
    if (*kind == "hello") return HelloMessage { std::move(*page) };
    if (*kind != "invoke") return std::nullopt;
    auto id = message.find("id");
    auto cmd = message.find("cmd");
    if (id == message.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > largest_safe_integer)
        return std::nullopt;
    if (cmd == message.end() || !cmd->is_string()) return std::nullopt;
    InvokeMessage invoke;
    invoke.page = std::move(*page);
    invoke.id = id->get<std::uint64_t>();
    invoke.cmd = cmd->get<std::string>();
    if (auto args = message.find("args"); args != message.end()) invoke.args = *args;
    return invoke;
}

std::string result_item(std::uint64_t id, bool ok, const RecordJson& value)
{
    RecordJson item = RecordJson::object();
    item["t"] = "r";
    item["id"] = id;
    item["ok"] = ok;
    item[ok ? "v" : "e"] = value;
    return dump_json(item);
}

std::string channel_item(std::uint64_t channel, std::uint64_t seq, const RecordJson& message)
{
    // Written around the message's own text, so a streamed piece is not copied into a new tree.
    return R"({"t":"c","ch":)" + std::to_string(channel) + R"(,"seq":)" + std::to_string(seq) + R"(,"m":)"
        + dump_json(message) + "}";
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
