/*
 * Builds the skills section of a prompt from the stored skills and the user's message. The message
 * is first reduced to the word after its leading slash, then one pass over the skills appends the
 * selected ones in their given order.
 */
#include "agent/tools/skill_prompt.hpp"

#include "util/utf8.hpp"

namespace lv::agent::tools {

namespace {

constexpr std::string_view introduction
    = "The user turned on these skills. Follow each skill's instructions in your reply.\n";

// Counts bytes, not characters. Decoding moves `next` alone, so `offset` stays in front of the
// white space that ends the word.
std::size_t word_length(std::string_view text)
{
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t next = offset;
        if (is_white_space_scalar(decode_scalar(text, next))) break;
        offset = next;
    }
    return offset;
}

} // namespace

std::optional<std::string_view> selecting_word(std::string_view message)
{
    // White space after the word cannot change it, so trimming both ends is as good as the front.
    message = trim_unicode(message);
    if (!message.starts_with('/')) return std::nullopt;
    message = trim_unicode(message.substr(1));
    std::size_t length = word_length(message);
    if (length == 0) return std::nullopt;
    return message.substr(0, length);
}

// The name must equal the word exactly, case included. A skill that is both always on and named is
// still added once.
std::optional<std::string> skill_prompt_section(std::span<const db::Skill> skills, std::string_view message)
{
    auto word = selecting_word(message);
    std::string section;
    for (const auto& skill : skills) {
        if (!skill.always_on && !(word && skill.name == *word)) continue;
        if (section.empty()) section = introduction;
        section += "\n<skill name=\"";
        section += skill.name;
        section += "\">\n";
        section += skill.instructions;
        section += "\n</skill>\n";
    }
    if (section.empty()) return std::nullopt;
    return section;
}

} // namespace lv::agent::tools
