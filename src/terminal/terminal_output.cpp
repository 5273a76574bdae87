#include "terminal/terminal_output.hpp"

namespace lv::terminal {

namespace {

constexpr const char* replacement_character = "\xEF\xBF\xBD";

struct LeadByte {
    std::size_t continuation = 0; // bytes that must follow; 0 for a byte that starts no character
    unsigned char lower = 0x80; // the range of the first continuation byte
    unsigned char upper = 0xBF;
};

// The ranges exclude overlong forms, surrogates and values above U+10FFFF from the first
// continuation byte on, so an ill-formed sequence is found as early as it can be.
LeadByte lead_byte(unsigned char byte)
{
    if (byte >= 0xC2 && byte <= 0xDF) return { 1 };
    if (byte == 0xE0) return { 2, 0xA0, 0xBF };
    if (byte == 0xED) return { 2, 0x80, 0x9F };
    if (byte >= 0xE1 && byte <= 0xEF) return { 2 };
    if (byte == 0xF0) return { 3, 0x90, 0xBF };
    if (byte == 0xF4) return { 3, 0x80, 0x8F };
    if (byte >= 0xF1 && byte <= 0xF3) return { 3 };
    return {};
}

} // namespace

std::string decode_terminal_output(std::string& pending)
{
    std::string text;
    text.reserve(pending.size());
    const std::size_t size = pending.size();
    std::size_t start = 0;
    while (start < size) {
        auto byte = static_cast<unsigned char>(pending[start]);
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
            ++start;
            continue;
        }
        LeadByte lead = lead_byte(byte);
        if (lead.continuation == 0) {
            text += replacement_character;
            ++start;
            continue;
        }
        std::size_t next = start + 1;
        std::size_t seen = 0;
        bool broken = false;
        while (seen < lead.continuation && next < size) {
            auto continuation = static_cast<unsigned char>(pending[next]);
            if (continuation < lead.lower || continuation > lead.upper) {
                broken = true;
                break;
            }
            lead.lower = 0x80;
            lead.upper = 0xBF;
            ++next;
            ++seen;
        }
        if (seen == lead.continuation) {
            text.append(pending, start, next - start);
        } else if (broken) {
            // The byte that broke the sequence is looked at again as the start of the next one.
            text += replacement_character;
        } else {
            pending.erase(0, start);
            return text;
        }
        start = next;
    }
    pending.clear();
    return text;
}

} // namespace lv::terminal
