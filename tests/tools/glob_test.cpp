/*
 * Checks two matchers that read similar patterns by different rules. GlobMatcher tests a whole
 * path against one glob, so "*" also crosses "/" and "?" takes a full character. IgnoreMatcher
 * follows git's rules: parse_ignore_file turns the text into patterns, build makes the matcher,
 * and match gives Ignored, Included or None. Small helpers run that chain from plain strings, so
 * each test is a table of inputs and expected answers.
 */
#include "agent/tools/glob_pattern.hpp"
#include "agent/tools/ignore_file.hpp"
#include "agent/tools/ignore_matcher.hpp"

#include <gtest/gtest.h>

namespace lv::agent::tools {
namespace {

// Compiles the glob anew for each call and matches one path. A glob that fails to compile is
// reported with its error text.
bool glob_matches(std::string_view glob, std::string_view path)
{
    std::string error;
    auto matcher = GlobMatcher::compile(glob, error);
    EXPECT_TRUE(matcher) << glob << ": " << error;
    // A failed compile gives false instead of using an empty matcher. A row that expects false
    // still fails then, through the check above.
    return matcher && matcher->matches(path);
}

TEST(Glob, MatchesWholePathsWithEveryOptionOff)
{
    struct Case {
        std::string_view glob;
        std::string_view path;
        bool matches;
    };
    const Case cases[] = {
        { "*.rs", "main.rs", true },
        { "*.rs", "src/main.rs", true }, // "*" also crosses "/"
        { "*.rs", "main.rs.bak", false },
        { "**/*.rs", "main.rs", true },
        { "**/*.rs", "a/b/c.rs", true },
        { "src/**/*.rs", "src/main.rs", true },
        { "src/**/*.rs", "src/a/b/main.rs", true },
        { "src/**/*.rs", "lib/src/main.rs", false },
        { "src/**", "src/a/b", true },
        { "src/**", "src", false },
        { "?", "a", true },
        { "?", "/", true },
        { "?", "\xC3\xA9", true }, // one character, two bytes
        { "a?c", "abc", true },
        { "a?c", "ac", false },
        { "*.RS", "main.rs", false }, // case-sensitive
        { "a\\b", "a\\b", true }, // a backslash is a plain character
        { "a\\*", "a\\xyz", true },
        { "[abc].txt", "b.txt", true },
        { "[!abc].txt", "d.txt", true },
        { "[^abc].txt", "a.txt", false },
        { "[a-c]x", "bx", true },
        { "[]]x", "]x", true },
        { "[a-]x", "-x", true },
        { "[/]", "/", true },
        { "{*.rs,*.toml}", "Cargo.toml", true },
        { "{*.rs,*.toml}", "a.md", false },
        { "src/{a,b}/*.c", "src/b/x.c", true },
        { "{,x}y", "y", true },
        { "a}b", "a}b", true },
        { "a,b", "a,b", true },
        { "*", "", true },
        { "", "", true },
        { "", "a", false },
        { "x.(a|b)+", "x.(a|b)+", true }, // regex syntax is literal
        { "caf\xC3\xA9", "caf\xC3\xA9", true },
        { "a*b", "a\nb", true },
        { "test_*.py", "tests/test_x.py", false },
        { "**/test_*.py", "tests/test_x.py", true },
    };
    // EXPECT_EQ doesn't stop the loop, so one run reports every failing row, with its glob and
    // path.
    for (const auto& c : cases)
        EXPECT_EQ(glob_matches(c.glob, c.path), c.matches) << c.glob << " vs " << c.path;
}

TEST(Glob, MalformedGlobsAreDescribed)
{
    struct Case {
        std::string_view glob;
        std::string_view error;
    };
    // A "]" straight after "[" counts as a member, so "[]" still lacks its closing bracket and
    // gives the same error as "[".
    const Case cases[] = {
        { "[", "unclosed character class; missing ']'" },
        { "src/[abc", "unclosed character class; missing ']'" },
        { "[]", "unclosed character class; missing ']'" },
        { "[z-a]", "invalid range; 'z' > 'a'" },
        { "{a,b", "unclosed alternate group; missing '}'" },
        { "{a,{b,c}}", "nested alternate groups are not allowed" },
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that text from one row can't pass for the error of the next.
        std::string error;
        EXPECT_FALSE(GlobMatcher::compile(c.glob, error)) << c.glob;
        EXPECT_EQ(error, c.error) << c.glob;
    }
}

// Parses the ignore text and matches one path. is_directory matters for patterns that end in "/",
// which apply to folders alone.
IgnoreVerdict ignore_verdict(std::string_view file, std::string_view path, bool is_directory = false)
{
    auto matcher = IgnoreMatcher::build(parse_ignore_file(file));
    // If build yields no matcher, the verdict is None, the same as when no pattern matches.
    return matcher ? matcher->match(path, is_directory) : IgnoreVerdict::None;
}

TEST(IgnoreFile, FollowsGitPatternRules)
{
    using V = IgnoreVerdict;
    struct Case {
        std::string_view file;
        std::string_view path;
        bool is_directory;
        IgnoreVerdict verdict;
    };
    const Case cases[] = {
        { "*.log\n", "a.log", false, V::Ignored },
        { "*.log\n", "deep/er/a.log", false, V::Ignored },
        { "*.log\n", "a.log/x", false, V::None },
        { "*.log\n!keep.log\n", "keep.log", false, V::Included },
        { "!keep.log\n*.log\n", "keep.log", false, V::Ignored }, // the last match decides
        { "build/\n", "build", true, V::Ignored },
        { "build/\n", "build", false, V::None }, // folders only
        { "build/\n", "src/build", true, V::Ignored },
        { "/build\n", "src/build", true, V::None }, // anchored
        { "/build\n", "build", false, V::Ignored },
        { "doc/frotz\n", "doc/frotz", false, V::Ignored },
        { "doc/frotz\n", "a/doc/frotz", false, V::None }, // a middle slash anchors
        { "foo/*\n", "foo/x", false, V::Ignored },
        { "foo/*\n", "foo/x/y", false, V::None }, // "*" stays within a component
        { "**/foo\n", "foo", false, V::Ignored },
        { "**/foo\n", "a/b/foo", false, V::Ignored },
        { "a/**/b\n", "a/b", false, V::Ignored },
        { "a/**/b\n", "a/x/y/b", false, V::Ignored },
        { "abc/**\n", "abc/x/y", false, V::Ignored },
        { "abc/**\n", "abc", true, V::None },
        { "a**b\n", "axxb", false, V::Ignored },
        { "a**b\n", "ax/xb", false, V::None }, // other "**" act as "*"
        { "?.c\n", "a.c", false, V::Ignored },
        { "?.c\n", "\xC3\xA9.c", false, V::None }, // "?" is one byte, as git matches
        { "[a-c].txt\n", "b.txt", false, V::Ignored },
        { "[!a-c].txt\n", "b.txt", false, V::None },
        { "[[:digit:]]x\n", "7x", false, V::Ignored },
        { "a[/]b\n", "a/b", false, V::None }, // a class never matches "/"
        { "\\#literal\n", "#literal", false, V::Ignored },
        { "#comment\n", "#comment", false, V::None },
        { "\\!bang\n", "!bang", false, V::Ignored },
        { "trailing   \n", "trailing", false, V::Ignored },
        { "escaped\\ \n", "escaped ", false, V::Ignored },
        { "crlf.txt\r\nother\r\n", "crlf.txt", false, V::Ignored },
        { "\xEF\xBB\xBF"
          "bom.txt\n",
            "bom.txt", false, V::Ignored },
        { "Case\n", "case", false, V::None },
        { "\n\n   \n", "x", false, V::None },
        { "[abc\n", "a", false, V::None }, // an unclosed class never matches
        { "bad\\\n", "bad", false, V::None },
        { "*\n!*/\n", "dir", true, V::Included },
        { "*\n!*/\n", "file", false, V::Ignored },
        { "sp ace.txt\n", "sp ace.txt", false, V::Ignored },
        { "no-newline-at-end", "no-newline-at-end", false, V::Ignored },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ignore_verdict(c.file, c.path, c.is_directory), c.verdict) << c.file << " vs " << c.path;
}

} // namespace
} // namespace lv::agent::tools
