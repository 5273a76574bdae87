/*
 * Scans JSON text without building the whole document. The depth check and the surrogate repair
 * are plain loops that track whether they are inside a string, and both leave judging the syntax
 * to the parser. The third scan feeds nlohmann's SAX parser into LeadingMembers, which keeps what
 * it gathered before a fault.
 */
#include "util/json_scan.hpp"

#include "util/hex_digit.hpp"

namespace lv {

namespace {

// The code unit of a \uXXXX escape starting at `at`, or -1 when none starts there.
long escaped_unit(std::string_view text, std::size_t at)
{
    // The length check comes first, so callers may pass a position at or past the end, as the
    // look-ahead for a low surrogate does.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        int digit = hex_digit_value(text[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high_surrogate(long unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(long unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Keeps the scalar members of the top-level object; stops at the parser's first fault.
class LeadingMembers : public nlohmann::json_sax<nlohmann::json> {
public:
    nlohmann::json members = nlohmann::json::object();

    bool null() override { return keep(nullptr); }
    bool boolean(bool value) override { return keep(value); }
    bool number_integer(number_integer_t value) override { return keep(value); }
    bool number_unsigned(number_unsigned_t value) override { return keep(value); }
    bool number_float(number_float_t value, const string_t&) override { return keep(value); }
    bool string(string_t& value) override { return keep(value); }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& key) override
    {
        // Nested keys are ignored so that `key_` always names a member of the top-level object.
        if (depth_ == 1) key_ = key;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    // Stops the parse; members stored before the fault stay in place.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool open(bool object)
    {
        // A top-level array is no message; nothing below it counts.
        if (depth_ == 0 && !object) return false;
        ++depth_;
        return true;
    }
    bool close()
    {
        --depth_;
        return true;
    }
    bool keep(nlohmann::json value)
    {
        // Depth 1 is directly inside the top-level object. For {"id":7,"a":[1,{"id":9}],"b": the 7
        // is kept, the 1 at depth 2 and the 9 at depth 3 are skipped, and "b" never gets a value.
        // A repeated key keeps its last scalar.
        if (depth_ == 1) members[key_] = std::move(value);
        // A scalar at depth 0 is the whole document, not an object, so the parse ends there.
        return depth_ > 0;
    }

    std::size_t depth_ = 0;
    std::string key_;
};

} // namespace

bool json_depth_within(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            // The character after a backslash is skipped whatever it is, so \" does not end the
            // string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            // Returns at the first bracket too deep: with a limit of 1, "[[1]]" fails at its
            // second character.
            if (++depth > limit) return false;
            break;
        case ']':
        case '}':
            // A stray closing bracket must not wrap the unsigned count around.
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

std::optional<std::string> replace_unpaired_surrogates(std::string_view text)
{
    static constexpr std::string_view replacement = "\\uFFFD";
    // Filled only at the first replacement, so text without a lone surrogate is never copied.
    std::optional<std::string> out;
    bool in_string = false;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (!in_string) {
            in_string = c == '"';
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = false;
            ++i;
            continue;
        }
        if (c != '\\') {
            ++i;
            continue;
        }
        long unit = escaped_unit(text, i);
        if (unit < 0) {
            i += 2; // any other escape is two characters; the parser judges it
            continue;
        }
        if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
            i += 12;
            continue;
        }
        if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            // The replacement is as long as the escape, so offsets stay the same.
            if (!out) out.emplace(text);
            out->replace(i, replacement.size(), replacement);
        }
        i += 6;
    }
    return out;
}

nlohmann::json leading_scalar_members(std::string_view text)
{
    LeadingMembers reader;
    // The result is ignored because a failed parse is an expected case here; whatever was
    // collected is the answer.
    nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    return std::move(reader.members);
}

} // namespace lv
