#pragma once
// The bridge's wire format. Page to host: one JSON text per script message. Host to page: items
// gathered into a JSON array and handed to the page's deliver function as data.
//   up:   {"t":"hello","page":P}  {"t":"invoke","page":P,"id":N,"cmd":C,"args":{...}}
//         a channel inside args is {"$channel":K}
//   down: {"t":"r","id":N,"ok":true,"v":V} | {"t":"r","id":N,"ok":false,"e":E}
//         {"t":"c","ch":K,"seq":S,"m":M}   {"t":"ce","ch":K,"last":S}   {"t":"e","h":H,"ev":E,"eid":I,"p":P}

#include "util/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lv::host {

struct HelloMessage {
    std::string page;
};

struct InvokeMessage {
    std::string page;
    std::uint64_t id = 0;
    std::string cmd;
    Json args = Json::object();
};

using PageMessage = std::variant<HelloMessage, InvokeMessage>;

// nullopt for anything that is not a well-formed message; such a message is ignored.
std::optional<PageMessage> parse_page_message(std::string_view text);

std::string result_item(std::uint64_t id, bool ok, const RecordJson& value);
std::string channel_item(std::uint64_t channel, std::uint64_t seq, const RecordJson& message);
// `last` is the sequence number of the channel's last message, -1 when it sent none.
std::string channel_end_item(std::uint64_t channel, std::int64_t last);
std::string event_item(
    std::uint64_t handler, std::string_view event, std::uint64_t event_id, const RecordJson& payload);

} // namespace lv::host
