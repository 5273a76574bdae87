#pragma once
// What is kept of a git or gh output stream: all of it up to a bound, else its first and its last
// bytes and a count of the bytes left out between them; and how a kept stream becomes text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lv::git {

// Far above any ordinary message of git or gh, so those are always kept whole.
inline constexpr std::size_t kept_head_bytes = 64 * 1024;
inline constexpr std::size_t kept_tail_bytes = 64 * 1024;

// A failure message shows at most this many characters of its beginning and of its end.
inline constexpr std::size_t shown_head_scalars = 2000;
inline constexpr std::size_t shown_tail_scalars = 2000;

// One captured stream. When nothing was left out, `head` holds all of it and `tail` is empty.
struct CapturedStream {
    std::string head;
    std::string tail;
    std::uint64_t left_out = 0; // bytes read between head and tail and dropped

    std::uint64_t size() const { return head.size() + tail.size() + left_out; }
    bool empty() const { return size() == 0; }
};

// Collects one stream chunk by chunk, holding at most head_bytes + 2 × tail_bytes at any time.
class BoundedCapture {
public:
    explicit BoundedCapture(std::size_t head_bytes = kept_head_bytes, std::size_t tail_bytes = kept_tail_bytes);

    void append(std::string_view chunk);
    // The memory the capture holds now.
    std::size_t held_bytes() const { return head_.capacity() + tail_.capacity(); }
    CapturedStream finish() &&;

private:
    std::size_t head_limit_;
    std::size_t tail_limit_;
    std::string head_;
    std::string tail_; // trimmed to its last tail_limit_ bytes whenever it would pass twice that
    std::uint64_t seen_ = 0;
};

// "[… 19,871,234 bytes of output left out …]"
std::string left_out_line(std::uint64_t bytes);

// The stream as text, every invalid UTF-8 sequence replaced by U+FFFD, untrimmed. Where bytes were
// left out, the beginning ends at its last whole line and the end starts at its first one, with
// left_out_line on a line of its own between them.
std::string stream_text(const CapturedStream& stream);

// The stream as a message for the user: decoded as above, trimmed of white space, without URL
// credentials, and at most shown_head_scalars characters of its beginning and shown_tail_scalars
// of its end (cut at line ends where one is near) around a left_out_line counting the rest. Empty
// when the stream holds only white space.
std::string stream_message(const CapturedStream& stream);

} // namespace lv::git
