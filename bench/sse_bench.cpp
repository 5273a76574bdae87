// Server-sent-event reading speed: the splitter over a 64 MiB recorded reply stream cut into
// network-sized pieces, beside memchr finding every line feed of the same pieces (the floor no
// line splitter can beat). The two alternate, and the ratio is the median of the rounds' ratios.
// The splitter must reach a third of the floor's speed; the exit code says so.

#include "bench_support.hpp"
#include "provider/gateway/reply_events.hpp"
#include "provider/gateway/sse_splitter.hpp"
#include "support/fake_gateway.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace lv::provider;
namespace sse = lv::testing::sse;

constexpr std::size_t stream_size = 64u << 20;
// The splitter must reach a third of the floor's speed: take at most three times its time.
constexpr double max_ratio = 3.0;
constexpr int warm_up_rounds = 1;
constexpr int rounds = 9;
constexpr int reader_rounds = 3;

// Text as the gateway streams it: short pieces, mostly ASCII, some accents, symbols and emoji.
std::string text_piece(std::mt19937& random)
{
    static const char* const words[] = { "the", "function", "returns", "a", "value", "when", "called", "with",
        "caf\xc3\xa9", "na\xc3\xafve", "\xe2\x80\x94", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\n\n", "```cpp\n", "int",
        "x", "=", "0;", "\"quoted\"", "tab\there", "path/to/file.cpp", "self->next", "{", "}" };
    std::string piece;
    int count = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
        if (!piece.empty()) piece += ' ';
        piece += words[random() % std::size(words)];
    }
    return piece;
}

// Whole replies, one after another, as the gateway writes them: text, tool uses, pings.
std::string recorded_stream()
{
    std::mt19937 random(20240611);
    std::string stream;
    stream.reserve(stream_size + (1u << 20));
    while (stream.size() < stream_size) {
        stream += sse::message_start(1200, 1);
        stream += sse::ping();
        stream += sse::text_start(0);
        int pieces = 50 + static_cast<int>(random() % 400);
        for (int i = 0; i < pieces; ++i)
            stream += sse::text_delta(0, text_piece(random));
        stream += sse::block_stop(0);
        stream += sse::tool_use_start(1, "toolu_01ABCDEF", "write_file");
        stream += sse::input_json_delta(1, "{\"path\": \"src/main.cpp\", \"content\": \"");
        for (int i = 0; i < 40; ++i)
            stream += sse::input_json_delta(1, "int main() { return 0; }\\n");
        stream += sse::input_json_delta(1, "\"}");
        stream += sse::block_stop(1);
        stream += sse::message_delta("tool_use", 900);
        stream += sse::message_stop();
    }
    return stream;
}

// Pieces the size libcurl hands over: up to its 16 KiB buffer, often less.
std::vector<std::string_view> network_pieces(const std::string& stream)
{
    std::mt19937 random(7);
    std::vector<std::string_view> pieces;
    std::string_view rest = stream;
    while (!rest.empty()) {
        std::size_t size = std::min<std::size_t>(rest.size(), 512 + random() % (16384 - 512));
        pieces.push_back(rest.substr(0, size));
        rest.remove_prefix(size);
    }
    return pieces;
}

const std::string& stream()
{
    static const std::string text = recorded_stream();
    return text;
}

const std::vector<std::string_view>& pieces()
{
    static const std::vector<std::string_view> cut = network_pieces(stream());
    return cut;
}

std::size_t memchr_lines()
{
    std::size_t lines = 0;
    for (auto piece : pieces()) {
        const char* p = piece.data();
        const char* end = p + piece.size();
        while (const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
            ++lines;
            p = static_cast<const char*>(found) + 1;
        }
    }
    return lines;
}

std::size_t split_events()
{
    SseSplitter splitter;
    SseEvents events;
    std::size_t count = 0;
    for (auto piece : pieces()) {
        if (split_sse_events(splitter, piece, events) != SplitStatus::Ok) std::abort();
        count += events.size();
    }
    return count;
}

// The whole reader, JSON of every event included.
std::size_t read_replies()
{
    ReplyEventReader reader;
    std::size_t events = 0;
    ReplyEventReader::Sink sink = [&](StreamEvent&&) { return ++events, true; };
    for (auto piece : pieces()) {
        // Each recorded reply ends with "message_stop"; start a new reader for the next.
        if (reader.feed(piece, sink) != ReplyStatus::Reading) reader = ReplyEventReader();
    }
    return events;
}

template <class Read> auto timed(Read read)
{
    return [read] { return lv::bench::wall_ms([&] { benchmark::DoNotOptimize(read()); }); };
}

} // namespace

int main()
{
    pieces(); // recorded before any timing
    std::string title = std::to_string(stream().size() >> 20) + " MiB of replies in " + std::to_string(pieces().size())
        + " network pieces, " + std::to_string(split_events()) + " events";
    bool within = lv::bench::report({ title + ": the splitter beside memchr", "splitter", "memchr", "ms", max_ratio },
        lv::bench::alternate(warm_up_rounds, rounds, timed(split_events), timed(memchr_lines)));
    // Not held to the floor, shown for scale.
    lv::bench::report(
        { "the whole reader, JSON of every event included, beside memchr", "reader", "memchr", "ms", std::nullopt },
        lv::bench::alternate(0, reader_rounds, timed(read_replies), timed(memchr_lines)));
    return within ? 0 : 1;
}
