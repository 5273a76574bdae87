/*
 * Translates a glob into an RE2 pattern and matches whole paths against it. GlobMatcher::compile
 * calls translate_glob first and builds the regex only when that reports no error; a refusal by
 * RE2 comes back through the same error string. The translation walks the glob once from left to
 * right, with translate_class moving the position past a bracket expression. Characters without a
 * glob meaning go through append_scalar, so they cannot act as regex operators.
 */
#include "agent/tools/glob_pattern.hpp"

#include "util/utf8.hpp"

#include <cstdio>
#include <re2/re2.h>
#include <vector>

namespace lv::agent::tools {

namespace {

void append_scalar(std::string& out, char32_t scalar)
{
    // Everything else becomes a hex escape, which means the same inside and outside a class: "."
    // turns into \x{2E}.
    bool plain = (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z')
        || (scalar >= '0' && scalar <= '9') || scalar == '_' || scalar == '/';
    if (plain) {
        out += static_cast<char>(scalar);
        return;
    }
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, "\\x{%X}", static_cast<unsigned>(scalar));
    out += escaped;
}

// Reads "[...]" starting at `at` (on the "["); returns false with `error` set when malformed.
bool translate_class(std::string_view glob, std::size_t& at, std::string& out, std::string& error)
{
    std::size_t i = at + 1;
    bool negated = i < glob.size() && (glob[i] == '!' || glob[i] == '^');
    if (negated) ++i;
    std::string members;
    bool first = true;
    for (;;) {
        if (i >= glob.size()) {
            error = "unclosed character class; missing ']'";
            return false;
        }
        // A "]" in first place is a member, so "[]a]" matches "]" or "a".
        if (glob[i] == ']' && !first) {
            ++i;
            break;
        }
        first = false;
        char32_t low = decode_scalar(glob, i);
        char32_t high = low;
        // A "-" right before the "]" is a plain member: "[a-]" matches "a" or "-", while "[a-c]"
        // is a range.
        if (i + 1 < glob.size() && glob[i] == '-' && glob[i + 1] != ']') {
            ++i;
            high = decode_scalar(glob, i);
            if (low > high) {
                error = "invalid range; '" + encode_scalar(low) + "' > '" + encode_scalar(high) + "'";
                return false;
            }
        }
        append_scalar(members, low);
        if (high != low) {
            members += '-';
            append_scalar(members, high);
        }
    }
    // Output and position change only once the class has closed. A negated class can match "/"
    // here, as "*" and "?" do.
    out += negated ? "[^" : "[";
    out += members;
    out += ']';
    at = i;
    return true;
}

} // namespace

GlobTranslation translate_glob(std::string_view glob)
{
    GlobTranslation result;
    std::string& out = result.regex;
    bool in_alternation = false;
    std::size_t i = 0;
    while (i < glob.size()) {
        char c = glob[i];
        if (c == '*') {
            std::size_t end = i;
            while (end < glob.size() && glob[end] == '*')
                ++end;
            char before = i == 0 ? '/' : glob[i - 1];
            bool starts_piece = before == '/' || (in_alternation && (before == '{' || before == ','));
            if (end - i >= 2 && starts_piece && end < glob.size() && glob[end] == '/') {
                // "**/" also matches no folder at all: **/*.rs finds main.rs.
                out += "(?:.*/)?";
                i = end + 1;
            } else {
                // A run of stars collapses into one wildcard, so "a**b" becomes a.*b.
                out += ".*";
                i = end;
            }
        } else if (c == '?') {
            out += '.';
            ++i;
        } else if (c == '[') {
            if (!translate_class(glob, i, out, result.error)) return result;
        } else if (c == '{') {
            if (in_alternation) {
                result.error = "nested alternate groups are not allowed";
                return result;
            }
            in_alternation = true;
            out += "(?:";
            ++i;
        } else if (c == '}' && in_alternation) {
            in_alternation = false;
            out += ')';
            ++i;
        } else if (c == ',' && in_alternation) {
            out += '|';
            ++i;
        } else {
            // A "}" or "," outside a group also lands here and is matched literally.
            append_scalar(out, decode_scalar(glob, i));
        }
    }
    if (in_alternation) result.error = "unclosed alternate group; missing '}'";
    return result;
}

GlobMatcher::GlobMatcher(std::unique_ptr<re2::RE2> regex)
    : regex_(std::move(regex))
{
}

// Defaulted here because the header only forward-declares re2::RE2, and unique_ptr needs the
// complete type to delete it.
GlobMatcher::GlobMatcher(GlobMatcher&&) noexcept = default;
GlobMatcher& GlobMatcher::operator=(GlobMatcher&&) noexcept = default;
GlobMatcher::~GlobMatcher() = default;

std::optional<GlobMatcher> GlobMatcher::compile(std::string_view glob, std::string& error)
{
    auto translation = translate_glob(glob);
    if (!translation.error.empty()) {
        error = translation.error;
        return std::nullopt;
    }
    RE2::Options options;
    options.set_log_errors(false);
    // A path may contain a line feed, which "*" and "?" have to match as well.
    options.set_dot_nl(true);
    auto regex = std::make_unique<re2::RE2>(translation.regex, options);
    if (!regex->ok()) {
        error = regex->error();
        return std::nullopt;
    }
    return GlobMatcher(std::move(regex));
}

// FullMatch anchors both ends, which is why the translation adds no anchors. A moved-from matcher
// holds no regex and must not be asked.
bool GlobMatcher::matches(std::string_view path) const
{
    return RE2::FullMatch(re2::StringPiece(path.data(), path.size()), *regex_);
}

} // namespace lv::agent::tools
