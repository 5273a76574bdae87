/*
 * Turns the text of a skill file into a SkillDraft and derives a skill name from a file path.
 * Parsing drops leading byte order marks, splits the front matter from the body, scans the header
 * lines for a name and a description, and trims the body into the instructions. The header is
 * scanned by hand as "key: value" lines, so a line that does not fit is skipped instead of
 * reported.
 */
#include "agent/tools/skill_file.hpp"

#include "util/utf8.hpp"

#include <optional>
#include <vector>

namespace lv::agent::tools {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

struct Split {
    bool has_header = false;
    std::string_view header;
    std::string_view body;
};

// The header lies between an opening "---" line and the next line starting with "---"; the
// closing hyphens need not end their line.
Split split_front_matter(std::string_view text)
{
    std::size_t opening = text.starts_with("---\n") ? 4 : text.starts_with("---\r\n") ? 5 : 0;
    if (opening == 0) return { false, {}, text };
    std::size_t closing;
    std::string_view header;
    // With an empty header, the line feed before the closing hyphens is the one that ends the
    // opening line, so a search for "\n---" from `opening` would miss it.
    if (text.substr(opening).starts_with("---")) {
        closing = opening;
    } else {
        std::size_t found = text.find("\n---", opening);
        if (found == std::string_view::npos) return { false, {}, text };
        // The header keeps its last line feed. For "---\nname: A\n---\nHi", `opening` is 4 and
        // `found` is 11, so the header is "name: A\n", `closing` is 12 and the body starts at 16.
        header = text.substr(opening, found + 1 - opening);
        closing = found + 1;
    }
    std::size_t body = closing + 3;
    while (body < text.size() && (text[body] == '\r' || text[body] == '\n'))
        ++body;
    return { true, header, text.substr(body) };
}

std::vector<std::string_view> header_lines(std::string_view header)
{
    std::vector<std::string_view> lines;
    while (!header.empty()) {
        std::size_t end = header.find('\n');
        std::string_view line = header.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        header.remove_prefix(end == std::string_view::npos ? header.size() : end + 1);
    }
    return lines;
}

// Blank lines count as part of a block, so a gap between paragraphs does not end it.
bool continues_block(std::string_view line)
{
    return line.empty() || trim_unicode(line).empty() || line.front() == ' ' || line.front() == '\t';
}

// Quotes need not pair up: either kind is dropped from both ends, so a value of quotes alone
// becomes empty.
std::string strip_quotes(std::string_view value)
{
    while (!value.empty() && (value.front() == '"' || value.front() == '\''))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '"' || value.back() == '\''))
        value.remove_suffix(1);
    return std::string(value);
}

} // namespace

std::string skill_name_slug(std::string_view name)
{
    // Full lower-casing maps only U+0130 and U+212A from outside ASCII onto ASCII letters or
    // digits; every other character outside ASCII becomes "-" whatever its lower case is.
    std::string mapped;
    for (std::size_t offset = 0; offset < name.size();) {
        char32_t scalar = decode_scalar(name, offset);
        if ((scalar >= 'a' && scalar <= 'z') || (scalar >= '0' && scalar <= '9'))
            mapped += static_cast<char>(scalar);
        else if (scalar >= 'A' && scalar <= 'Z')
            mapped += static_cast<char>(scalar - 'A' + 'a');
        else if (scalar == 0x0130)
            mapped += "i-"; // "i" and a combining dot
        else if (scalar == 0x212A)
            mapped += 'k';
        else
            mapped += '-';
    }
    std::string slug;
    // Empty stretches between dashes add nothing, which joins runs and strips both ends: "My
    // Tool!" is mapped to "my--tool-" and becomes "my-tool".
    for (std::size_t at = 0; at < mapped.size();) {
        std::size_t end = mapped.find('-', at);
        if (end == std::string::npos) end = mapped.size();
        if (end > at) {
            if (!slug.empty()) slug += '-';
            slug.append(mapped, at, end - at);
        }
        at = end + 1;
    }
    if (slug.size() > max_draft_name_chars) slug.resize(max_draft_name_chars);
    return slug;
}

SkillDraft parse_skill_markdown(std::string_view text, std::string_view fallback_name)
{
    // split_front_matter expects "---" at the very start, so a mark left in place would turn the
    // header into body text.
    while (text.starts_with(byte_order_mark))
        text.remove_prefix(byte_order_mark.size());
    Split split = split_front_matter(text);

    std::string name;
    std::string description;
    auto lines = header_lines(split.header);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || line.front() == ' ' || line.front() == '\t') continue;
        std::string_view key = trim_unicode(line.substr(0, colon));
        std::string_view raw = trim_unicode(line.substr(colon + 1));
        std::string value;
        // Anything after ">" or "|" on the key's own line, such as the "-" of ">-", is dropped,
        // and both styles fold alike. The inner loop advances `i`, so block lines are not read
        // again as keys.
        if (raw.starts_with('>') || raw.starts_with('|')) {
            // A block: the following indented or blank lines, folded into one line.
            while (i + 1 < lines.size() && continues_block(lines[i + 1])) {
                std::string_view piece = trim_unicode(lines[++i]);
                if (piece.empty()) continue;
                if (!value.empty()) value += ' ';
                value += piece;
            }
        } else {
            value = std::string(raw);
        }
        value = strip_quotes(value);
        // A repeated key overrides the earlier value.
        if (key == "name") name = value;
        if (key == "description") description = value;
    }

    SkillDraft draft;
    // The fallback replaces only an empty name and is reduced to a slug too; a name like "!!!" is
    // not empty and yields an empty slug.
    draft.name = skill_name_slug(name.empty() ? fallback_name : std::string_view(name));
    std::string valid_description = to_valid_utf8(description);
    draft.description = std::string(first_scalars(valid_description, max_draft_description_chars));
    draft.instructions = std::string(trim_unicode(split.body));
    return draft;
}

std::string skill_name_from_path(const std::filesystem::path& file)
{
    auto usable = [](const std::filesystem::path& part) -> std::optional<std::string> {
        std::string text = part.string();
        if (text.empty() || !is_valid_utf8(text)) return std::nullopt;
        return text;
    };
    auto stem = usable(file.filename().stem());
    auto is_skill = [](const std::string& text) {
        if (text.size() != 5) return false;
        for (std::size_t i = 0; i < 5; ++i)
            if ((text[i] | 0x20) != "skill"[i]) return false;
        return true;
    };
    // "notes/SKILL.md" gives "notes", while a bare "SKILL.md" has no folder name and falls through
    // to its own stem.
    if (stem && !is_skill(*stem)) return *stem;
    if (auto folder = usable(file.parent_path().filename())) return *folder;
    return stem ? *stem : std::string("skill");
}

} // namespace lv::agent::tools
