#include "agent/tools/skill_file.hpp"
#include "agent/tools/skill_prompt.hpp"

#include <gtest/gtest.h>

namespace lv::agent::tools {
namespace {

TEST(SkillFile, ParsesFrontMatterAsTheFormatSays)
{
    struct Case {
        std::string_view what;
        std::string text;
        std::string_view fallback;
        SkillDraft expected;
    };
    const Case cases[] = {
        { "header and body", "---\nname: verify\ndescription: Check it\n---\nDo the thing.\n", "f",
            { "verify", "Check it", "Do the thing." } },
        { "no header", "Just instructions\n", "notes", { "notes", "", "Just instructions" } },
        { "no closing", "---\nname: x\nbody\n", "fb", { "fb", "", "---\nname: x\nbody" } },
        { "blank line before", "\n---\nname: x\n---\nbody", "fb", { "fb", "", "---\nname: x\n---\nbody" } },
        { "crlf", "---\r\nname: crlf-skill\r\ndescription: d\r\n---\r\nbody\r\n", "", { "crlf-skill", "d", "body" } },
        { "byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF---\nname: bom\n---\nb", "", { "bom", "", "b" } },
        { "closing right after the opening", "---\n---\nbody", "fb", { "fb", "", "body" } },
        { "closing need not end its line", "---\nname: a\n---rest of line\nmore", "",
            { "a", "", "rest of line\nmore" } },
        { "line breaks after the closing", "---\nname: a\n---\r\n\r\n\n  body  ", "", { "a", "", "body" } },
        { "spaces in the name", "---\nname: My Cool  Skill\n---\nx", "", { "my-cool-skill", "", "x" } },
        { "accented name", "---\nname: \xC3\xA9\xC3\xA0\n---\nx", "fb", { "", "", "x" } },
        { "dashes stripped", "---\nname: --a__b--\n---\nx", "", { "a-b", "", "x" } },
        { "quotes stripped", "---\nname: \"'q'\"\ndescription: 'Say \"hi\"'\n---\nx", "", { "q", "Say \"hi", "x" } },
        { "folded block", "---\ndescription: |\n  one\n\n  two\n    three\nname: b\n---\nx", "",
            { "b", "one two three", "x" } },
        { "folded with rest dropped", "---\ndescription: > ignored\n  kept\n---\nx", "", { "", "kept", "x" } },
        { "keys are case-sensitive", "---\nName: no\n  name: indented\nname: yes\n---\nx", "", { "yes", "", "x" } },
        { "later line wins", "---\nname: one\nname: two\n---\nx", "", { "two", "", "x" } },
        { "lines without colon", "---\njust text\ndescription: d # not a comment\n---\nx", "",
            { "", "d # not a comment", "x" } },
        { "empty name falls back", "---\nname:\n---\nx", "Fall Back", { "fall-back", "", "x" } },
        { "dotted capital I", "---\nname: \xC4\xB0stanbul \xE2\x84\xAA\n---\nx", "", { "i-stanbul-k", "", "x" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_skill_markdown(c.text, c.fallback), c.expected) << c.what;
}

TEST(SkillFile, NamesAndDescriptionsAreCutAtTheirLimits)
{
    auto draft = parse_skill_markdown("---\nname: " + std::string(63, 'n') + " x\n---\nx", "");
    EXPECT_EQ(draft.name, std::string(63, 'n') + "-"); // the cut may leave a dash
    EXPECT_EQ(parse_skill_markdown("---\nname: " + std::string(64, 'n') + "\n---\nx", "").name, std::string(64, 'n'));
    std::string description;
    for (int i = 0; i < 301; ++i)
        description += "\xC3\xA9";
    auto cut = parse_skill_markdown("---\ndescription: " + description + "\n---\nx", "");
    EXPECT_EQ(cut.description, description.substr(0, 600));
}

TEST(SkillFile, FallbackNameComesFromThePath)
{
    EXPECT_EQ(skill_name_from_path("/s/Review Code/SKILL.md"), "Review Code");
    EXPECT_EQ(skill_name_slug(skill_name_from_path("/s/Review Code/SKILL.md")), "review-code");
    EXPECT_EQ(skill_name_from_path("/s/x/skill.MD"), "x");
    EXPECT_EQ(skill_name_from_path("/s/notes.md"), "notes");
    EXPECT_EQ(skill_name_from_path("SKILL.md"), "SKILL");
    EXPECT_EQ(skill_name_from_path("/s/\xFF/SKILL.md"), "SKILL");
}

db::Skill skill(std::string name, bool always_on, std::string instructions = "do it")
{
    return { "id-" + name, name, "", std::move(instructions), always_on, "2024-01-01T00:00:00.000Z" };
}

TEST(SkillPrompt, SelectsAlwaysOnSkillsAndALeadingSlashName)
{
    std::vector<db::Skill> skills = { skill("alpha", true, "A"), skill("beta", false, "B"), skill("gamma", true, "G"),
        skill("verify", false, "V") };
    auto section = [&](std::string_view message) { return skill_prompt_section(skills, message); };
    std::string intro = "The user turned on these skills. Follow each skill's instructions in your reply.\n";
    auto block = [](std::string_view name, std::string_view text) {
        return "\n<skill name=\"" + std::string(name) + "\">\n" + std::string(text) + "\n</skill>\n";
    };
    EXPECT_EQ(section("hello"), intro + block("alpha", "A") + block("gamma", "G"));
    EXPECT_EQ(section("   /verify now"), intro + block("alpha", "A") + block("gamma", "G") + block("verify", "V"));
    EXPECT_EQ(section("/beta"), intro + block("alpha", "A") + block("beta", "B") + block("gamma", "G"));
    EXPECT_EQ(section("/gamma"), intro + block("alpha", "A") + block("gamma", "G"));
    EXPECT_EQ(
        section("\xE3\x80\x80/ verify"), intro + block("alpha", "A") + block("gamma", "G") + block("verify", "V"));

    std::vector<db::Skill> off = { skill("verify", false, "V") };
    EXPECT_EQ(skill_prompt_section(off, "no slash"), std::nullopt);
    EXPECT_EQ(skill_prompt_section(off, "/Verify"), std::nullopt);
    EXPECT_EQ(skill_prompt_section(off, "fix /verify"), std::nullopt);
    EXPECT_EQ(skill_prompt_section(off, "/"), std::nullopt);
    EXPECT_EQ(skill_prompt_section(off, "/verify,"), std::nullopt);
    EXPECT_EQ(skill_prompt_section(off, "/verify\nplease"), intro + block("verify", "V"));
    EXPECT_EQ(skill_prompt_section(off, "/verify"),
        "The user turned on these skills. Follow each skill's instructions in your reply.\n\n<skill "
        "name=\"verify\">\nV\n</skill>\n");
}

TEST(SkillPrompt, SelectingWord)
{
    EXPECT_EQ(selecting_word("  /a b"), "a");
    EXPECT_EQ(selecting_word("/ \t a"), "a");
    EXPECT_EQ(selecting_word("/"), std::nullopt);
    EXPECT_EQ(selecting_word("/  "), std::nullopt);
    EXPECT_EQ(selecting_word("a/b"), std::nullopt);
    EXPECT_EQ(selecting_word(""), std::nullopt);
}

} // namespace
} // namespace lv::agent::tools
