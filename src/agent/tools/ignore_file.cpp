/*
 * Turns the text of an ignore file into byte-wise regex patterns. parse_ignore_file splits the
 * lines, skips comments, trims spaces and takes off a leading "!"; translate_ignore_pattern then
 * takes off a trailing slash, chooses between matching a name and matching a path, and builds the
 * regex. Bracket expressions go to translate_class, which collects a set of bytes and writes it
 * back as ranges. A false result from either translator drops that one line, and the rest keep
 * their order.
 */
#include "agent/tools/ignore_file.hpp"

#include <bitset>
#include <cstdio>

namespace lv::agent::tools {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Bytes above 0x7F are escaped one by one, so the regex stays plain ASCII and names that are not
// valid UTF-8 can still be matched.
void append_byte(std::string& out, unsigned char byte)
{
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '_') {
        out += static_cast<char>(byte);
        return;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
}

// Trailing spaces go unless the last one is escaped with a backslash, as git trims them.
std::string_view trim_trailing_spaces(std::string_view line)
{
    // Start of the current run of unescaped spaces, forgotten as soon as another character
    // follows. In "a b  " the run at 1 is dropped at "b" and the line is cut at 3, leaving "a b".
    std::size_t cut = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ') {
            if (cut == std::string_view::npos) cut = i;
        } else if (line[i] == '\\') {
            // Steps over the escaped character, so an escaped space never starts a run. A lone
            // backslash at the end leaves the line as it is, for the translator to refuse.
            if (++i >= line.size()) return line;
            cut = std::string_view::npos;
        } else {
            cut = std::string_view::npos;
        }
    }
    return cut == std::string_view::npos ? line : line.substr(0, cut);
}

using ByteSet = std::bitset<256>;

void add_range(ByteSet& set, unsigned low, unsigned high)
{
    for (unsigned byte = low; byte <= high; ++byte)
        set.set(byte);
}

// The POSIX classes as git's own ASCII character table has them; false for an unknown name.
bool add_posix_class(ByteSet& set, std::string_view name)
{
    ByteSet upper, lower, digit, space, cntrl;
    add_range(upper, 'A', 'Z');
    add_range(lower, 'a', 'z');
    add_range(digit, '0', '9');
    for (unsigned byte : { ' ', '\t', '\n', '\v', '\f', '\r' })
        space.set(byte);
    add_range(cntrl, 0, 0x1F);
    cntrl.set(0x7F);
    ByteSet graph;
    // Printable ASCII without the space: "print" adds the space back, and "punct" takes out
    // letters and digits.
    add_range(graph, 0x21, 0x7E);
    if (name == "alnum")
        set |= upper | lower | digit;
    else if (name == "alpha")
        set |= upper | lower;
    else if (name == "blank")
        set.set(' '), set.set('\t');
    else if (name == "cntrl")
        set |= cntrl;
    else if (name == "digit")
        set |= digit;
    else if (name == "graph")
        set |= graph;
    else if (name == "lower")
        set |= lower;
    else if (name == "print")
        set |= graph, set.set(' ');
    else if (name == "punct")
        set |= graph & ~(upper | lower | digit);
    else if (name == "space")
        set |= space;
    else if (name == "upper")
        set |= upper;
    else if (name == "xdigit") {
        set |= digit;
        add_range(set, 'a', 'f');
        add_range(set, 'A', 'F');
    } else
        return false;
    return true;
}

// "[...]" at `at` (on the "["); it never matches "/". False when git would give up on the pattern.
bool translate_class(std::string_view glob, std::size_t& at, std::string& out)
{
    std::size_t i = at + 1;
    bool negated = i < glob.size() && (glob[i] == '!' || glob[i] == '^');
    if (negated) ++i;
    ByteSet members;
    bool first = true;
    for (;;) {
        if (i >= glob.size()) return false;
        unsigned char c = static_cast<unsigned char>(glob[i]);
        if (c == ']' && !first) {
            ++i;
            break;
        }
        first = false;
        // Without a closing ":]" the "[" falls through and counts as an ordinary member.
        if (c == '[' && i + 1 < glob.size() && glob[i + 1] == ':') {
            std::size_t close = glob.find(":]", i + 2);
            if (close != std::string_view::npos) {
                if (!add_posix_class(members, glob.substr(i + 2, close - i - 2))) return false;
                i = close + 2;
                continue;
            }
        }
        // The byte after a backslash is taken literally, so "[\]]" matches "]". A range end below
        // follows the same rule.
        if (c == '\\') {
            if (++i >= glob.size()) return false;
            c = static_cast<unsigned char>(glob[i]);
        }
        ++i;
        unsigned char high = c;
        if (i + 1 < glob.size() && glob[i] == '-' && glob[i + 1] != ']') {
            ++i;
            high = static_cast<unsigned char>(glob[i]);
            if (high == '\\') {
                if (++i >= glob.size()) return false;
                high = static_cast<unsigned char>(glob[i]);
            }
            ++i;
        }
        if (high >= c) add_range(members, c, high); // a reversed range matches nothing
    }
    // The slash is removed after the flip. The other way round, "[!a]" would gain "/" and match
    // across folders.
    if (negated) members.flip();
    members.reset('/');
    // "[z-a]" and "[/]" leave an empty set. RE2 has no empty brackets, so a class that excludes
    // every byte stands in and matches nothing.
    if (members.none()) {
        out += "[^\\x00-\\xFF]";
    } else {
        out += '[';
        // Neighbouring bytes are joined into runs: a, b, c and x are written as [a-cx]. Setting
        // `low` to the end of the run lets the loop go on right after it.
        for (unsigned low = 0; low < 256; ++low) {
            if (!members.test(low)) continue;
            unsigned high = low;
            while (high + 1 < 256 && members.test(high + 1))
                ++high;
            append_byte(out, static_cast<unsigned char>(low));
            if (high != low) {
                out += '-';
                append_byte(out, static_cast<unsigned char>(high));
            }
            low = high;
        }
        out += ']';
    }
    at = i;
    return true;
}

} // namespace

bool translate_ignore_pattern(std::string_view pattern, IgnorePattern& out)
{
    if (!pattern.empty() && pattern.back() == '/') {
        out.directory_only = true;
        pattern.remove_suffix(1);
    }
    // A pattern that is only "/" ends here.
    if (pattern.empty()) return false;
    // Tested after the trailing slash is gone but before the leading one is. So "build/" still
    // matches at any depth, while "/build" counts as a path and matches only directly in the
    // ignore file's folder.
    bool basename_only = pattern.find('/') == std::string_view::npos;
    if (!basename_only && pattern.front() == '/') pattern.remove_prefix(1);

    std::string& regex = out.regex;
    regex.clear();
    // A pattern without a slash matches the last component at any depth.
    if (basename_only) regex += "(?:.*/)?";
    std::size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        if (c == '*') {
            std::size_t end = i;
            while (end < pattern.size() && pattern[end] == '*')
                ++end;
            bool after_slash = i == 0 || pattern[i - 1] == '/';
            bool before_slash = end == pattern.size() || pattern[end] == '/';
            if (end - i >= 2 && after_slash && before_slash) {
                if (end == pattern.size()) {
                    regex += ".*";
                    i = end;
                } else {
                    // "**/": any number of folders, none included.
                    regex += "(?:.*/)?";
                    i = end + 1;
                }
            } else {
                regex += "[^/]*";
                i = end;
            }
        } else if (c == '?') {
            regex += "[^/]";
            ++i;
        } else if (c == '[') {
            if (!translate_class(pattern, i, regex)) return false;
        } else if (c == '\\') {
            // An escaped character loses its meaning: "\*" matches a star. With nothing after the
            // backslash the pattern is refused, and the caller must discard the partly built
            // regex.
            if (i + 1 >= pattern.size()) return false;
            append_byte(regex, static_cast<unsigned char>(pattern[i + 1]));
            i += 2;
        } else {
            append_byte(regex, static_cast<unsigned char>(c));
            ++i;
        }
    }
    return true;
}

std::vector<IgnorePattern> parse_ignore_file(std::string_view text)
{
    std::vector<IgnorePattern> patterns;
    // The mark would otherwise become part of the first pattern.
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The comment test looks at the raw first byte, so "\#a" gets through and matches a name
        // starting with "#". In the same way "\!a" is not taken as a negation below.
        if (line.empty() || line.front() == '#') continue;
        line = trim_trailing_spaces(line);
        IgnorePattern pattern;
        if (!line.empty() && line.front() == '!') {
            pattern.negated = true;
            line.remove_prefix(1);
        }
        // A line of spaces only is empty after trimming and is dropped here, as is a lone "!".
        if (translate_ignore_pattern(line, pattern)) patterns.push_back(std::move(pattern));
    }
    return patterns;
}

} // namespace lv::agent::tools
