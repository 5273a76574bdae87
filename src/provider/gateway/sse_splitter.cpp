#include "provider/gateway/sse_splitter.hpp"

#include "util/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lv::provider {

namespace {

constexpr std::string_view data_field = "data:";
constexpr std::size_t no_high_byte = static_cast<std::size_t>(-1);

// The first carriage return or line feed in [p, end), or end. `first_high` becomes the offset
// from p of the first byte of 0x80 or above before it, so that only the tail of a line from
// there on needs the UTF-8 check, and pure ASCII lines none.
const char* find_line_end(const char* p, const char* end, std::size_t& first_high)
{
    const char* const start = p;
    first_high = no_high_byte;
#if defined(__SSE2__)
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        auto ends = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, line_feed), _mm_cmpeq_epi8(block, carriage_return))));
        auto highs = static_cast<unsigned>(_mm_movemask_epi8(block));
        if (ends != 0) highs &= (ends & (0u - ends)) - 1;
        if (highs != 0 && first_high == no_high_byte)
            first_high = static_cast<std::size_t>(p - start) + static_cast<unsigned>(__builtin_ctz(highs));
        if (ends != 0) return p + __builtin_ctz(ends);
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        auto byte = static_cast<unsigned char>(*p);
        if (byte == '\n' || byte == '\r') return p;
        if (byte >= 0x80 && first_high == no_high_byte) first_high = static_cast<std::size_t>(p - start);
    }
    return end;
}

// Reads the value of a "data:" line; false for every other line ("event:", "id:", "retry:",
// comments, a bare "data"), which carries nothing we read.
bool data_value(std::string_view line, std::string_view& value)
{
    if (!line.starts_with(data_field)) return false;
    value = line.substr(data_field.size());
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return true;
}

class ChunkSplit {
public:
    ChunkSplit(SseSplitter& splitter, SseEvents& events)
        : splitter_(splitter)
        , events_(events)
    {
    }

    // Applies one finished line. `in_chunk` tells whether the line's bytes stay in the chunk.
    void take(std::string_view line, bool in_chunk)
    {
        if (line.empty()) {
            complete_event();
            return;
        }
        std::string_view value;
        if (!data_value(line, value)) return;
        // The usual event is one data line and a blank line in the same chunk: keep a view of it
        // and copy nothing unless a second line or the chunk's end comes first.
        if (in_chunk && splitter_.event_data.empty() && !has_view_) {
            view_ = value;
            has_view_ = true;
            return;
        }
        keep_view();
        splitter_.event_data.append(value);
        splitter_.event_data.push_back('\n');
    }

    // Moves a pending view into the splitter's own data, before the chunk goes away.
    void keep_view()
    {
        if (!has_view_) return;
        splitter_.event_data.append(view_);
        splitter_.event_data.push_back('\n');
        has_view_ = false;
    }

    std::size_t pending() const { return splitter_.event_data.size() + (has_view_ ? view_.size() + 1 : 0); }

private:
    void complete_event()
    {
        if (has_view_) {
            events_.push_view(view_);
            has_view_ = false;
            return;
        }
        if (splitter_.event_data.empty()) return;
        // Without the line feed that followed its last line.
        events_.push_copy(std::string_view(splitter_.event_data).substr(0, splitter_.event_data.size() - 1));
        splitter_.event_data.clear();
    }

    SseSplitter& splitter_;
    SseEvents& events_;
    std::string_view view_;
    bool has_view_ = false;
};

} // namespace

SplitStatus split_sse_events(SseSplitter& splitter, std::string_view chunk, SseEvents& events)
{
    events.clear();
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    if (p == end) return SplitStatus::Ok;
    // A CR at the end of the previous chunk and an LF at the start of this one are one line end.
    if (splitter.last_was_cr && *p == '\n') ++p;
    splitter.last_was_cr = false;

    ChunkSplit split(splitter, events);
    while (p < end) {
        std::size_t first_high;
        const char* line_end = find_line_end(p, end, first_high);
        auto length = static_cast<std::size_t>(line_end - p);
        if (splitter.line.size() + length + split.pending() > sse_pending_limit) return SplitStatus::Invalid;
        if (line_end == end) {
            split.keep_view();
            splitter.line.append(p, length);
            return SplitStatus::Ok;
        }

        if (splitter.line.empty()) {
            std::string_view line(p, length);
            if (first_high != no_high_byte && !is_valid_utf8(line.substr(first_high))) return SplitStatus::Invalid;
            split.take(line, true);
        } else {
            // A line begun in an earlier chunk: its start was not scanned here.
            splitter.line.append(p, length);
            if (!is_valid_utf8(splitter.line)) return SplitStatus::Invalid;
            split.take(splitter.line, false);
            splitter.line.clear();
        }

        if (*line_end == '\r') {
            if (line_end + 1 == end) {
                splitter.last_was_cr = true;
                break;
            }
            p = line_end[1] == '\n' ? line_end + 2 : line_end + 1;
        } else {
            p = line_end + 1;
        }
    }
    split.keep_view();
    return SplitStatus::Ok;
}

} // namespace lv::provider
