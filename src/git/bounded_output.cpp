/*
 * Keeps the beginning and the end of a stream that may be too long to hold, and turns what was
 * kept into text. Chunks go in through append, finish moves the result out once, and stream_text
 * or stream_message decodes it. Both use around_gap when bytes were dropped: it trims the two
 * pieces to clean edges, and the bytes it trims join the count that is shown. stream_message also
 * removes URL credentials and shortens the text.
 */
#include "git/bounded_output.hpp"

#include "git/url_credentials.hpp"
#include "util/utf8.hpp"

#include <algorithm>

namespace lv::git {

namespace {

bool is_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

bool is_ascii_blank(char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\v' || byte == '\f';
}

// The end of the beginning kept before a gap: after its last line feed, else after its last blank,
// else before a character the gap cut in two. A URL never spans a line feed or a blank, so none is
// cut in two there and its credentials are still found.
std::size_t end_before_gap(std::string_view head)
{
    if (auto at = head.rfind('\n'); at != std::string_view::npos) return at + 1;
    auto blank = std::find_if(head.rbegin(), head.rend(), is_ascii_blank);
    // The distance to rend is the length up to and including the blank: "ab cd" gives 3 and keeps
    // "ab ".
    if (blank != head.rend()) return static_cast<std::size_t>(head.rend() - blank);
    std::size_t lead = head.size();
    // Steps back at most four bytes to the lead byte of the last character and compares the length
    // it announces with the bytes present. A head ending in E2 80 needs three bytes and has two,
    // so both go; one ending in E2 80 A6 is complete and stays.
    while (lead > 0 && head.size() - lead < 4) {
        --lead;
        if (is_continuation(head[lead])) continue;
        auto first = static_cast<unsigned char>(head[lead]);
        std::size_t length = first < 0x80 ? 1 : (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : 4;
        return lead + length > head.size() ? lead : head.size();
    }
    return head.size();
}

// The start of the end kept after a gap, by the same rules.
std::size_t start_after_gap(std::string_view tail)
{
    if (auto at = tail.find('\n'); at != std::string_view::npos) return at + 1;
    auto blank = std::find_if(tail.begin(), tail.end(), is_ascii_blank);
    if (blank != tail.end()) return static_cast<std::size_t>(blank - tail.begin()) + 1;
    std::size_t start = 0;
    // At most three continuation bytes can belong to a character whose lead byte was dropped;
    // further ones are invalid input and stay for the decoder to replace.
    while (start < tail.size() && start < 3 && is_continuation(tail[start]))
        ++start;
    return start;
}

// Both views point into the captured stream, which must outlive them.
struct AroundGap {
    std::string_view head;
    std::string_view tail;
    std::uint64_t left_out;
};

AroundGap around_gap(const CapturedStream& stream)
{
    std::string_view head = stream.head;
    std::string_view tail = stream.tail;
    std::size_t end = end_before_gap(head);
    std::size_t start = start_after_gap(tail);
    // With 100 bytes dropped, 7 trimmed from the head and 5 from the tail, the count becomes 112.
    return { head.substr(0, end), tail.substr(start), stream.left_out + (head.size() - end) + start };
}

// At most `scalars` characters of the beginning, ending at a line end when one lies in their
// second half.
std::string_view front_part(std::string_view text, std::size_t scalars)
{
    std::string_view part = first_scalars(text, scalars);
    // The index is in range because a part as long as the text has already returned.
    if (part.size() == text.size() || part.ends_with('\n') || text[part.size()] == '\n') return part;
    std::size_t line_end = part.rfind('\n');
    // In a part of 2,000 bytes, a last line feed at index 999 or later moves the cut back to it;
    // an earlier one would cost more than half the part, so the line is cut instead.
    if (line_end != std::string_view::npos && line_end + 1 >= part.size() / 2) part = part.substr(0, line_end + 1);
    return part;
}

// At most `scalars` characters of the end, starting at a line start when one lies in their first
// half.
std::string_view back_part(std::string_view text, std::size_t scalars)
{
    std::string_view part = last_scalars(text, scalars);
    std::size_t begin = text.size() - part.size();
    if (begin == 0 || text[begin - 1] == '\n' || part.starts_with('\n')) return part;
    std::size_t line_start = part.find('\n');
    if (line_start != std::string_view::npos && line_start + 1 <= part.size() / 2) part.remove_prefix(line_start + 1);
    return part;
}

std::string joined(std::string_view first, std::uint64_t left_out, std::string_view last)
{
    std::string text(first);
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    text += left_out_line(left_out);
    if (!last.empty()) {
        text += '\n';
        text += last;
    }
    return text;
}

std::string grouped(std::uint64_t number)
{
    std::string digits = std::to_string(number);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in when the digits still to come are a multiple of three: 12345 gets it
        // before index 2, as 12,345.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

} // namespace

BoundedCapture::BoundedCapture(std::size_t head_bytes, std::size_t tail_bytes)
    : head_limit_(head_bytes)
    , tail_limit_(tail_bytes)
{
}

void BoundedCapture::append(std::string_view chunk)
{
    seen_ += chunk.size();
    // The head never passes its limit, so the subtraction cannot wrap; once it is full, whole
    // chunks go on to the tail.
    std::size_t to_head = std::min(chunk.size(), head_limit_ - head_.size());
    if (head_.size() + to_head > head_.capacity())
        head_.reserve(std::min(head_limit_, std::max(head_.size() + to_head, 2 * head_.capacity())));
    head_.append(chunk.substr(0, to_head));
    chunk.remove_prefix(to_head);
    if (chunk.empty()) return;
    if (tail_.capacity() < 2 * tail_limit_) tail_.reserve(2 * tail_limit_);
    if (chunk.size() >= tail_limit_) {
        tail_.assign(chunk.substr(chunk.size() - tail_limit_));
        return;
    }
    // Cut back only once it would pass twice its bound, so each byte is moved at most once.
    if (tail_.size() + chunk.size() > 2 * tail_limit_) tail_.erase(0, tail_.size() + chunk.size() - tail_limit_);
    tail_.append(chunk);
}

CapturedStream BoundedCapture::finish() &&
{
    CapturedStream stream;
    // The tail may hold up to twice its bound, and the surplus counts as left out: with limits 4
    // and 3 and nine single bytes appended, it holds 5, keeps 3 and reports 2.
    std::size_t tail_kept = std::min(tail_.size(), tail_limit_);
    stream.left_out = seen_ - head_.size() - tail_kept;
    if (stream.left_out == 0) {
        head_ += tail_;
        stream.head = std::move(head_);
    } else {
        stream.head = std::move(head_);
        stream.tail = tail_.substr(tail_.size() - tail_kept);
    }
    return stream;
}

std::string left_out_line(std::uint64_t bytes)
{
    return "[… " + grouped(bytes) + (bytes == 1 ? " byte" : " bytes") + " of output left out …]";
}

std::string stream_text(const CapturedStream& stream)
{
    if (stream.left_out == 0) return to_valid_utf8(stream.head);
    auto around = around_gap(stream);
    std::string text = to_valid_utf8(around.head);
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    text += left_out_line(around.left_out);
    text += '\n';
    text += to_valid_utf8(around.tail);
    return text;
}

std::string stream_message(const CapturedStream& stream)
{
    if (stream.left_out == 0) {
        // Credentials go before any shortening, because a URL cut in two might no longer be
        // recognised as one.
        std::string text = redact_url_credentials(trim_unicode(to_valid_utf8(stream.head)));
        if (count_scalars(text) <= shown_head_scalars + shown_tail_scalars) return text;
        std::string_view first = trim_unicode_end(front_part(text, shown_head_scalars));
        std::string_view last = trim_unicode_start(back_part(text, shown_tail_scalars));
        // The text has more than 4,000 characters here, so the two parts of at most 2,000 cannot
        // overlap and the subtraction cannot wrap.
        return joined(first, text.size() - first.size() - last.size(), last);
    }
    auto around = around_gap(stream);
    std::string head = redact_url_credentials(trim_unicode_start(to_valid_utf8(around.head)));
    std::string tail = redact_url_credentials(trim_unicode_end(to_valid_utf8(around.tail)));
    std::string_view first = trim_unicode_end(front_part(head, shown_head_scalars));
    std::string_view last = trim_unicode_start(back_part(tail, shown_tail_scalars));
    return joined(first, around.left_out + (head.size() - first.size()) + (tail.size() - last.size()), last);
}

} // namespace lv::git
