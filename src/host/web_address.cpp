/*
 * Checks a web address and rebuilds it in the one form that may be opened, or reports a fault with
 * no opened text. read_web_address first tests the whole text, then splits it into authority and
 * tail, checks host and port, and last joins the normalised pieces. It stops at the first fault,
 * so the order of the checks decides which fault an address with several of them reports. Later
 * steps lean on earlier ones: the tail is escaped without a case for spaces or controls because
 * those were refused before the split.
 */
#include "host/web_address.hpp"

#include "util/hex_digit.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <array>

namespace lv::host {

namespace {

struct Range {
    char32_t first, last;
};

// Both ends of a range are included, so a single character has the same first and last value. The
// lookup scans the whole table and does not depend on its order.
constexpr std::array<Range, 29> hidden_ranges { {
    { 0x0000, 0x0020 },
    { 0x007f, 0x00a0 },
    { 0x00ad, 0x00ad },
    { 0x034f, 0x034f },
    { 0x0600, 0x0605 },
    { 0x061c, 0x061c },
    { 0x06dd, 0x06dd },
    { 0x070f, 0x070f },
    { 0x0890, 0x0891 },
    { 0x08e2, 0x08e2 },
    { 0x115f, 0x1160 },
    { 0x1680, 0x1680 },
    { 0x17b4, 0x17b5 },
    { 0x180b, 0x180f },
    { 0x2000, 0x200f },
    { 0x2028, 0x202f },
    { 0x205f, 0x206f },
    { 0x3000, 0x3000 },
    { 0x3164, 0x3164 },
    { 0xfe00, 0xfe0f },
    { 0xfeff, 0xfeff },
    { 0xffa0, 0xffa0 },
    { 0xfff0, 0xfffb },
    { 0x110bd, 0x110bd },
    { 0x110cd, 0x110cd },
    { 0x13430, 0x1343f },
    { 0x1bca0, 0x1bca3 },
    { 0x1d173, 0x1d17a },
    { 0xe0000, 0xe0fff },
} };

// Characters of the path, query and fragment that are opened %-escaped.
constexpr std::string_view escaped_characters = "\"<>`{}|^";

WebAddress refused(AddressFault fault, char32_t hidden = 0)
{
    return { fault, {}, hidden };
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_hex(char c)
{
    return hex_digit_value(c) >= 0;
}

// ASCII only, whatever the locale.
bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Only the text is lowered, so `prefix` must be given in lower case.
bool starts_without_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == prefix;
}

// Splits on `separator`, keeping empty pieces.
template <typename Each> bool every_piece(std::string_view text, char separator, Each each)
{
    // Calls `each` with a piece and whether it is the last, and stops at the first false. "a..b"
    // gives "a", "" and "b"; an empty text still gives one empty piece.
    for (;;) {
        auto at = text.find(separator);
        if (!each(text.substr(0, at), at == std::string_view::npos)) return false;
        if (at == std::string_view::npos) return true;
        text.remove_prefix(at + 1);
    }
}

// Up to `digits` decimal digits with a value of at most `largest`; `leading_zero` allows "007".
bool is_number(std::string_view text, std::size_t digits, unsigned largest, bool leading_zero)
{
    // The cap on digits also keeps the sum below from overflowing: five digits reach 99999 at
    // most.
    if (text.empty() || text.size() > digits || !std::all_of(text.begin(), text.end(), is_digit)) return false;
    // A lone "0" passes but "010" does not, since some readers take a leading zero as octal.
    if (!leading_zero && text.size() > 1 && text.front() == '0') return false;
    unsigned value = 0;
    for (char c : text)
        value = value * 10 + static_cast<unsigned>(c - '0');
    return value <= largest;
}

bool is_ipv4(std::string_view text)
{
    int parts = 0;
    bool octets = every_piece(text, '.', [&](std::string_view part, bool) {
        ++parts;
        return is_number(part, 3, 255, false);
    });
    // The pieces alone do not prove an address: in "1.2.3" each one is valid, but there are only
    // three.
    return octets && parts == 4;
}

// The number of 16-bit groups on one side of "::", or -1 when one is malformed.
int ipv6_groups(std::string_view text, bool ipv4_last)
{
    // An empty side is valid next to "::", as in "::1". Without a "::" the caller needs eight
    // groups, so an empty address still fails.
    if (text.empty()) return 0;
    int count = 0;
    bool groups = every_piece(text, ':', [&](std::string_view piece, bool last) {
        if (ipv4_last && last && piece.find('.') != std::string_view::npos) {
            count += 2;
            return is_ipv4(piece);
        }
        ++count;
        return !piece.empty() && piece.size() <= 4 && std::all_of(piece.begin(), piece.end(), is_hex);
    });
    return groups ? count : -1;
}

bool is_ipv6(std::string_view text)
{
    auto gap = text.find("::");
    if (gap == std::string_view::npos) return ipv6_groups(text, true) == 8;
    // Searching from gap + 1 rather than gap + 2 also refuses ":::", where two "::" overlap.
    if (text.find("::", gap + 1) != std::string_view::npos) return false;
    int before = ipv6_groups(text.substr(0, gap), false);
    int after = ipv6_groups(text.substr(gap + 2), true);
    // The "::" must stand for at least one group, so at most seven may be written out.
    return before >= 0 && after >= 0 && before + after <= 7;
}

bool is_domain(std::string_view text)
{
    // Empty labels are refused, so "a..b" and a trailing dot both fail. A dotted IPv4 host passes
    // here as four labels of digits.
    return every_piece(text, '.', [](std::string_view label, bool) {
        return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
            return is_letter(c) || is_digit(c) || c == '-' || c == '_';
        });
    });
}

void append_escape(std::string& out, unsigned char byte)
{
    constexpr std::string_view digits = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0xf];
}

// Appends the path, query and fragment as opened; false for a '%' that starts no escape.
bool append_tail(std::string& out, std::string_view tail)
{
    bool fragment = false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        auto byte = static_cast<unsigned char>(tail[i]);
        // Both digits must lie inside the tail: "%4" at the end fails, "%41" passes. A valid
        // escape is then copied unchanged, as '%' is not among the escaped characters.
        if (byte == '%' && (i + 2 >= tail.size() || !is_hex(tail[i + 1]) || !is_hex(tail[i + 2]))) return false;
        // Each byte of a multi-byte character is escaped by itself, so "é" becomes "%C3%A9". A '#'
        // inside the fragment is escaped too: "#a#b" becomes "#a%23b".
        if (byte >= 0x80 || escaped_characters.find(static_cast<char>(byte)) != std::string_view::npos
            || (byte == '#' && fragment))
            append_escape(out, byte);
        else
            out += static_cast<char>(byte);
        // Set after the test above, so the first '#' is copied as the start of the fragment.
        if (byte == '#') fragment = true;
    }
    return true;
}

} // namespace

bool is_hidden_in_address(char32_t scalar)
{
    return std::any_of(hidden_ranges.begin(), hidden_ranges.end(),
        [&](const Range& range) { return scalar >= range.first && scalar <= range.last; });
}

WebAddress read_web_address(std::string_view text)
{
    // The opened form is never shorter than the text, so a long text need not be read.
    if (text.size() > web_address_limit) return refused(AddressFault::TooLong);
    // Must come before the loop below, which decodes the text character by character. The loop has
    // no step of its own and relies on decode_scalar to move `offset` on.
    if (!is_valid_utf8(text)) return refused(AddressFault::NotText);
    for (std::size_t offset = 0; offset < text.size();)
        if (char32_t scalar = decode_scalar(text, offset); is_hidden_in_address(scalar))
            return refused(AddressFault::HiddenCharacter, scalar);

    std::string_view scheme;
    if (starts_without_case(text, "https://"))
        scheme = "https";
    else if (starts_without_case(text, "http://"))
        scheme = "http";
    else
        return refused(AddressFault::NotWeb);
    // Browsers read a backslash as a slash, so it would move where the host ends.
    if (text.find('\\') != std::string_view::npos) return refused(AddressFault::Backslash);

    std::string_view rest = text.substr(scheme.size() + 3);
    // With none of these characters the authority is the whole rest and the tail is empty.
    // "Host:80?q" splits into "Host:80" and "?q".
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    std::string_view tail = rest.substr(authority.size());
    if (authority.empty()) return refused(AddressFault::NoHost);
    // Only the authority is searched, so an '@' in the path or query is allowed.
    if (authority.find('@') != std::string_view::npos) return refused(AddressFault::UserBeforeHost);

    std::string_view host = authority;
    std::string_view port;
    bool has_port = false;
    // Brackets are handled first because an IPv6 address holds colons itself, and the search for a
    // port colon would cut it apart.
    if (authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos || !is_ipv6(authority.substr(1, close - 1)))
            return refused(AddressFault::BadHost);
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return refused(AddressFault::BadHost);
            has_port = true;
            port = after.substr(1);
        }
    } else {
        // The first colon ends the host, so "a:b:c" leaves "b:c" as the port, which is then
        // refused as no number.
        if (auto colon = authority.find(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            has_port = true;
            port = authority.substr(colon + 1);
        }
        if (host.empty()) return refused(AddressFault::NoHost);
        if (!is_domain(host)) return refused(AddressFault::BadHost);
    }
    // A colon with nothing after it is refused, since an empty text is no number. Leading zeros
    // are allowed and stay in the opened form.
    if (has_port && !is_number(port, 5, 65535, true)) return refused(AddressFault::BadPort);

    std::string opened = std::string(scheme) + "://" + lower(host);
    if (has_port) opened += ":" + std::string(port);
    if (!tail.starts_with('/')) opened += '/';
    if (!append_tail(opened, tail)) return refused(AddressFault::BadEscape);
    // Checked again because an escape turns one byte into three, so a text within the limit can
    // grow past it.
    if (opened.size() > web_address_limit) return refused(AddressFault::TooLong);
    return { AddressFault::None, std::move(opened), 0 };
}

} // namespace lv::host
