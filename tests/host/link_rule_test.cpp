// The link opener's scope: http and https addresses only, the scheme compared without case.

#include "host/link_rule.hpp"
#include "host/permission_gate.hpp"

#include <gtest/gtest.h>

namespace lv::host {
namespace {

TEST(LinkRule, OnlyWebAddressesAreOpened)
{
    int scope = *find_grant("plugin:opener|open_url")->scope;
    struct Case {
        std::string_view url;
        bool opened;
    };
    for (const Case& c : std::initializer_list<Case> {
             { "https://example.com/a?b=c#d", true },
             { "http://example.com", true },
             { "HTTPS://EXAMPLE.COM/X", true },
             { "HtTp://example.com", true },
             { "https://", true },
             { "mailto:someone@example.com", false },
             { "tel:+15551234", false },
             { "file:///etc/passwd", false },
             { "javascript:alert(1)", false },
             { "lumavell://localhost/index.html", false },
             { "ftp://example.com", false },
             { " https://example.com", false },
             { "https:example.com", false },
             { "", false },
         })
        EXPECT_EQ(url_in_scope(c.url, scope), c.opened) << c.url;
    EXPECT_FALSE(url_in_scope("https://example.com", 99));
    EXPECT_EQ(not_allowed_to_open("mailto:x"), "Not allowed to open url mailto:x");
}

TEST(Glob, StarAndQuestionMark)
{
    EXPECT_TRUE(glob_match("https://*", "https://a/b/c"));
    EXPECT_TRUE(glob_match("*", ""));
    EXPECT_TRUE(glob_match("a*c", "abbbc"));
    EXPECT_TRUE(glob_match("a?c", "abc"));
    EXPECT_FALSE(glob_match("a?c", "ac"));
    EXPECT_FALSE(glob_match("https://*", "http://a"));
    EXPECT_TRUE(glob_match("*b*", "aaabaaa"));
    EXPECT_FALSE(glob_match("*b", "aaaba"));
}

} // namespace
} // namespace lv::host
