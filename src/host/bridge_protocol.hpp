#pragma once
// The bridge's wire format. Page to host: one JSON text per script message. Host to page: items
// gathered into a JSON array and handed to the page's deliver function as data.
//   up:   {"t":"hello","page":P}  {"t":"invoke","page":P,"id":N,"cmd":C,"args":{...}}
//         a channel inside args is {"$channel":K}
//   down: {"t":"r","id":N,"ok":true,"v":V} | {"t":"r","id":N,"ok":false,"e":E}
//         {"t":"c","ch":K,"seq":S,"m":M}   {"t":"ce","ch":K,"last":S}   {"t":"e","h":H,"ev":E,"eid":I,"p":P}

#include "util/json.hpp"
#include "util/json_text.hpp"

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

// A call whose page and id could be read but not the rest: it is answered with a rejection.
struct UnreadableCall {
    std::string page;
    std::uint64_t id = 0;
};

using PageMessage = std::variant<HelloMessage, InvokeMessage, UnreadableCall>;

// The rejection of an UnreadableCall, and of a harness line that carries an id but no call.
inline constexpr std::string_view unreadable_call_text = "This request could not be read, so it was not run.";

// An unpaired surrogate escape reads as U+FFFD. A call that cannot be read whole but names its
// page and id is an UnreadableCall; anything else that is not a well-formed message is nullopt
// and ignored, since there is no one to answer.
std::optional<PageMessage> parse_page_message(std::string_view text);

std::string result_item(std::uint64_t id, bool ok, const RecordJson& value);
// The same item written around a value already written as JSON text.
std::string result_item_from_text(std::uint64_t id, bool ok, std::string_view value_json);
// The same item written in the text's own buffer when it has room, so the text is not copied.
std::string result_item_from_text(std::uint64_t id, bool ok, JsonText value);
std::string channel_item(std::uint64_t channel, std::uint64_t seq, const RecordJson& message);
// The same item written around a message already written as JSON text.
std::string channel_item_from_text(std::uint64_t channel, std::uint64_t seq, std::string_view message_json);
// `last` is the sequence number of the channel's last message, -1 when it sent none.
std::string channel_end_item(std::uint64_t channel, std::int64_t last);
std::string event_item(
    std::uint64_t handler, std::string_view event, std::uint64_t event_id, const RecordJson& payload);

} // namespace lv::host
