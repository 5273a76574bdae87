#pragma once
// Cuts a server-sent-event body into the data texts of its events, chunk by chunk.
// Free of <expected> so it can be fuzzed on its own.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lv::provider {

// An unfinished line plus unfinished event data may hold at most this many bytes.
inline constexpr std::size_t sse_pending_limit = 1'048'576;

// The reader's state between two chunks of one response.
struct SseSplitter {
    std::string line; // bytes of the current, unfinished line
    std::string event_data; // data of the event being assembled, each line followed by a line feed
    bool last_was_cr = false; // the previous byte ended a line with a carriage return
};

// The event data texts completed within one chunk, in order. An event that lies whole in the
// chunk is a view of the chunk's bytes; the others are kept here. Views stay valid while the
// chunk does and until the list is cleared or filled again; its buffers are reused.
class SseEvents {
public:
    std::size_t size() const { return spans_.size(); }
    bool empty() const { return spans_.empty(); }
    std::string_view operator[](std::size_t index) const
    {
        const Span& span = spans_[index];
        if (span.chunk) return std::string_view(span.chunk, span.length);
        return std::string_view(kept_).substr(span.offset, span.length);
    }
    void clear()
    {
        kept_.clear();
        spans_.clear();
    }
    // An event whose bytes stay in the chunk.
    void push_view(std::string_view data) { spans_.push_back(Span { data.data(), 0, data.size() }); }
    // An event assembled from several lines or chunks.
    void push_copy(std::string_view data)
    {
        spans_.push_back(Span { nullptr, kept_.size(), data.size() });
        kept_.append(data);
    }

private:
    struct Span {
        const char* chunk;
        std::size_t offset;
        std::size_t length;
    };
    std::string kept_;
    std::vector<Span> spans_;
};

enum class SplitStatus {
    Ok,
    Invalid, // a line that is not UTF-8, or more pending bytes than sse_pending_limit
};

// Consumes one chunk: `events` is cleared and receives the events completed within it; an event
// not yet complete stays in the splitter. On Invalid the events of this chunk are not to be used.
SplitStatus split_sse_events(SseSplitter& splitter, std::string_view chunk, SseEvents& events);

} // namespace lv::provider
