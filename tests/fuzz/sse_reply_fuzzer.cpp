// Feeds one reply body to the event reader twice: whole, and cut into pieces chosen by the first
// four input bytes. Cutting must never change what is read, pending memory stays bounded, and
// nothing is delivered once the reply has ended.

#include "provider/gateway/reply_events.hpp"
#include "provider/gateway/sse_splitter.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace lv::provider;

namespace {

// Checks that a reply body reads the same however it is cut, aborting with a message when a rule
// is broken, which the fuzzer reports as a crash. The entry point takes a seed from the input,
// cuts the rest with it, and runs both forms first through the splitter alone and then through the
// full event reader. A last run has the sink refuse an event.
void check(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

std::vector<std::string_view> cut(std::string_view body, std::uint32_t seed)
{
    std::vector<std::string_view> pieces;
    // A state of zero would stay zero through the shifts and xors below, so the lowest bit is
    // forced on. Seeds 4 and 5 therefore give the same cuts.
    std::uint32_t state = seed | 1;
    while (!body.empty()) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Mostly tiny pieces, now and then a large one.
        std::size_t size = (state & 0x300) == 0 ? (state >> 16) % 4096 : (state >> 16) % 64;
        // Adding one keeps each piece at one byte or more, so the loop ends.
        size = std::min(body.size(), size + 1);
        pieces.push_back(body.substr(0, size));
        body.remove_prefix(size);
    }
    return pieces;
}

struct Outcome {
    ReplyStatus status = ReplyStatus::Reading;
    StopReason stop_reason;
    std::vector<StreamEvent> events;
};

Outcome read(const std::vector<std::string_view>& pieces, std::size_t refuse_after)
{
    ReplyEventReader reader;
    Outcome outcome;
    bool ended = false;
    ReplyEventReader::Sink sink = [&](StreamEvent&& event) {
        check(!ended, "an event after the end");
        outcome.events.push_back(std::move(event));
        // The count is at least 1 here, so 0 means never refuse, and 2 refuses the second event.
        return outcome.events.size() != refuse_after;
    };
    for (auto piece : pieces) {
        ReplyStatus status = reader.feed(piece, sink);
        check(reader.pending_bytes() <= sse_pending_limit, "pending bytes over the limit");
        check(
            reader.delta_total() <= reply_delta_limit || status == ReplyStatus::Invalid, "delta total over the limit");
        // Feeding goes on after the end on purpose, so that the sink can catch an event from a
        // later piece.
        if (status != ReplyStatus::Reading) ended = true;
    }
    outcome.status = reader.status();
    outcome.stop_reason = reader.stop_reason();
    return outcome;
}

// Splits the body piece by piece; false at the first failure.
bool split_all(const std::vector<std::string_view>& pieces, std::vector<std::string>& events)
{
    SseSplitter splitter;
    SseEvents chunk_events;
    for (auto piece : pieces) {
        if (split_sse_events(splitter, piece, chunk_events) != SplitStatus::Ok) return false;
        check(splitter.line.size() + splitter.event_data.size() <= sse_pending_limit, "splitter over the limit");
        // The events are copied into strings of their own, as chunk_events is used again for the
        // next piece.
        for (std::size_t i = 0; i < chunk_events.size(); ++i)
            events.emplace_back(chunk_events[i]);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4) return 0;
    // Lowest byte first. The last byte is widened before its shift, which could otherwise reach
    // the sign bit of an int.
    std::uint32_t seed = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    std::string_view body(reinterpret_cast<const char*>(data) + 4, size - 4);
    std::vector<std::string_view> whole { body };
    auto pieces = cut(body, seed);

    std::vector<std::string> whole_events, piece_events;
    bool whole_ok = split_all(whole, whole_events);
    bool pieces_ok = split_all(pieces, piece_events);
    check(whole_ok == pieces_ok, "cutting changed whether the body splits");
    // On failure the lists may differ: the cut body keeps events from pieces before the bad one,
    // the whole body keeps none.
    if (whole_ok) check(whole_events == piece_events, "cutting changed the events");

    auto read_whole = read(whole, 0);
    auto read_pieces = read(pieces, 0);
    if (whole_ok) {
        check(read_whole.status == read_pieces.status, "cutting changed the ending");
        check(read_whole.events == read_pieces.events, "cutting changed the stream events");
        check(read_whole.stop_reason == read_pieces.stop_reason, "cutting changed the stop reason");
    }
    // A sink that refuses its second event ends the reply there.
    auto refused = read(pieces, 2);
    // With fewer than two events the sink never refused, so there is nothing to check.
    if (refused.events.size() >= 2) check(refused.status == ReplyStatus::SinkStopped, "a refusal was not the end");
    return 0;
}
