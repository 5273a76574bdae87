// The link opener's scope: http and https addresses only, the scheme compared without case; and
// the one plain form in which an address reaches the browser. The page's link rule test
// (ui/src/ipc/openableLink.test.ts) holds the same addresses with the same verdicts.

#include "host/link_rule.hpp"
#include "host/permission_gate.hpp"
#include "host/web_address.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace lv::host {
namespace {

using enum AddressFault;

struct AddressCase {
    std::string url;
    std::string opened; // empty: refused with `fault`
    AddressFault fault = None;
};

// Opened, and in which form.
const AddressCase opened_cases[] = {
    { "https://example.com/a?b=c#d", "https://example.com/a?b=c#d" },
    { "http://example.com", "http://example.com/" },
    { "HTTPS://EXAMPLE.COM/X", "https://example.com/X" },
    { "HtTp://Example.com", "http://example.com/" },
    { "https://example.com?q=1", "https://example.com/?q=1" },
    { "https://example.com#top", "https://example.com/#top" },
    { "http://localhost:3000/", "http://localhost:3000/" },
    { "https://example.com:443", "https://example.com:443/" },
    { "https://example.com:65535/", "https://example.com:65535/" },
    { "http://192.168.0.1/admin", "http://192.168.0.1/admin" },
    { "http://[::1]:8080/x", "http://[::1]:8080/x" },
    { "https://[2001:DB8::1]/", "https://[2001:db8::1]/" },
    { "http://[::ffff:192.0.2.1]/", "http://[::ffff:192.0.2.1]/" },
    { "http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7:8]/" },
    { "http://[::]/", "http://[::]/" },
    { "https://xn--bcher-kva.example/", "https://xn--bcher-kva.example/" },
    { "https://my_host.example/", "https://my_host.example/" },
    { "https://github.com/ada/web/pull/1", "https://github.com/ada/web/pull/1" },
    { "https://example.com/@ada", "https://example.com/@ada" },
    { "https://example.com/a%20b?x=%0A#%E2%80%AE", "https://example.com/a%20b?x=%0A#%E2%80%AE" },
    { "https://de.wikipedia.org/wiki/M\u00fcller", "https://de.wikipedia.org/wiki/M%C3%BCller" },
    { "https://example.com/\"<>`{}|^", "https://example.com/%22%3C%3E%60%7B%7D%7C%5E" },
    { "https://example.com/#a#b", "https://example.com/#a%23b" },
    { "https://example.com/a[0]=1;x'y", "https://example.com/a[0]=1;x'y" },
    { "https://example.com/\U0001F600", "https://example.com/%F0%9F%98%80" },
    { "https://example.com/a/../b", "https://example.com/a/../b" },
    { "https://example.com/a?b#c", "https://example.com/a?b#c" },
    { "HTTPS://EXAMPLE.COM", "https://example.com/" },
};

// Refused, and why.
const AddressCase refused_cases[] = {
    { "https://example.com/a\nb", "", HiddenCharacter },
    { "https://exa\tmple.com/", "", HiddenCharacter },
    { " https://example.com", "", HiddenCharacter },
    { "https://example.com/\n", "", HiddenCharacter },
    { "mailto:a\n@example.com", "", HiddenCharacter },
    { "not a link", "", HiddenCharacter },
    { "https://", "", NoHost },
    { "http://", "", NoHost },
    { "https:///etc/passwd", "", NoHost },
    { "https://?q", "", NoHost },
    { "https://#f", "", NoHost },
    { "https://:443/", "", NoHost },
    { "mailto:someone@example.com", "", NotWeb },
    { "tel:+15551234", "", NotWeb },
    { "file:///etc/passwd", "", NotWeb },
    { "javascript:alert(1)", "", NotWeb },
    { "data:text/html,hi", "", NotWeb },
    { "lumavell://localhost/index.html", "", NotWeb },
    { "ipc://localhost/terminal_close_all", "", NotWeb },
    { "ftp://example.com", "", NotWeb },
    { "https:example.com", "", NotWeb },
    { "https:/example.com", "", NotWeb },
    { "//example.com", "", NotWeb },
    { "", "", NotWeb },
    { "https://user:pass@example.com/", "", UserBeforeHost },
    { "https://example.com@evil.example/", "", UserBeforeHost },
    { "https://@example.com/", "", UserBeforeHost },
    { "https://evil.example\\@example.com/", "", Backslash },
    { "https:\\\\example.com", "", NotWeb },
    { "https://example.com/a\\b", "", Backslash },
    { "https://b\u00fccher.example/", "", BadHost },
    { "https://example\uff0ecom/", "", BadHost },
    { "https://exa%6Dple.com/", "", BadHost },
    { "https://exam*ple.com/", "", BadHost },
    { "https://a..b/", "", BadHost },
    { "https://example.com./", "", BadHost },
    { "https://.example.com/", "", BadHost },
    { "https://[::1/", "", BadHost },
    { "https://[::1]x/", "", BadHost },
    { "https://[]/", "", BadHost },
    { "https://[12345::]/", "", BadHost },
    { "https://[::1%25eth0]/", "", BadHost },
    { "https://[1:2:3:4:5:6:7:8:9]/", "", BadHost },
    { "https://[1:2:3:4:5:6:7]/", "", BadHost },
    { "https://[1::2::3]/", "", BadHost },
    { "https://[::1.2.3.256]/", "", BadHost },
    { "https://[::01.2.3.4]/", "", BadHost },
    { "https://[1.2.3.4::]/", "", BadHost },
    { "https://[v1.x]/", "", BadHost },
    { "https://example.com:65536/", "", BadPort },
    { "https://example.com:/", "", BadPort },
    { "https://example.com:8o/", "", BadPort },
    { "https://example.com:123456/", "", BadPort },
    { "https://example.com:80:80/", "", BadPort },
    { "https://[::1]:/", "", BadPort },
    { "https://example.com/%zz", "", BadEscape },
    { "https://example.com/100%", "", BadEscape },
    { "https://example.com/%4", "", BadEscape },
    { "https://example.com/?q=%", "", BadEscape },
    { "https://example.com/\xff", "", NotText },
    { "https://example.com/\xed\xa0\x80", "", NotText },
};

// Characters an address may not hold, and neighbours of them that it may.
const std::string hidden_characters[] = { std::string(1, '\0'), "\t", "\n", "\r", "\x1f", " ", "\x7f", "\u0085",
    "\u009f", "\u00a0", "\u00ad", "\u034f", "\u061c", "\u115f", "\u1680", "\u180e", "\u2000", "\u200a", "\u200b",
    "\u200c", "\u200d", "\u200e", "\u200f", "\u2028", "\u2029", "\u202a", "\u202b", "\u202c", "\u202d", "\u202e",
    "\u202f", "\u205f", "\u2060", "\u2066", "\u2067", "\u2068", "\u2069", "\u206f", "\u3000", "\u3164", "\ufe00",
    "\ufe0f", "\ufeff", "\uffa0", "\ufff9", "\U0001d173", "\U000e0001", "\U000e0041", "\U000e0100" };
const std::string shown_characters[] = { "!", "~", "\u00a1", "\u00e9", "\u2010", "\u2027", "\u2030", "\u2070", "\u3001",
    "\ufe10", "\ufffc", "\U0001d17b", "\U000e1000" };

char32_t scalar_of(const std::string& character)
{
    std::size_t offset = 0;
    return decode_scalar(character, offset);
}

TEST(WebAddress, OpensEachAcceptedAddressInItsPlainForm)
{
    for (const AddressCase& c : opened_cases) {
        WebAddress address = read_web_address(c.url);
        EXPECT_EQ(address.fault, None) << c.url;
        EXPECT_EQ(address.opened, c.opened) << c.url;
        // The plain form reads back as itself.
        EXPECT_EQ(read_web_address(address.opened).opened, address.opened) << c.url;
    }
}

TEST(WebAddress, RefusesOddAddresses)
{
    for (const AddressCase& c : refused_cases) {
        WebAddress address = read_web_address(c.url);
        EXPECT_EQ(address.fault, c.fault) << c.url;
        EXPECT_EQ(address.opened, "") << c.url;
    }
}

TEST(WebAddress, RefusesEveryHiddenCharacterAndOpensTheShownOnesEscaped)
{
    for (const std::string& c : hidden_characters) {
        char32_t scalar = scalar_of(c);
        WebAddress address = read_web_address("https://example.com/a" + c + "b");
        EXPECT_EQ(address.fault, HiddenCharacter) << std::hex << static_cast<unsigned>(scalar);
        EXPECT_EQ(address.hidden, scalar) << std::hex << static_cast<unsigned>(scalar);
        // Also in the host, where a browser might drop it.
        EXPECT_EQ(read_web_address("https://exa" + c + "mple.com/").fault, HiddenCharacter);
    }
    for (const std::string& c : shown_characters) {
        WebAddress address = read_web_address("https://example.com/a" + c + "b");
        EXPECT_EQ(address.fault, None) << std::hex << static_cast<unsigned>(scalar_of(c));
        EXPECT_TRUE(address.opened.starts_with("https://example.com/a")) << address.opened;
        EXPECT_TRUE(std::all_of(address.opened.begin(), address.opened.end(), [](char byte) {
            return byte > 0x20 && byte < 0x7f;
        })) << address.opened;
    }
}

TEST(WebAddress, StaysWithinTheLengthLimit)
{
    const std::string start = "https://example.com/";
    std::string longest = start + std::string(web_address_limit - start.size(), 'a');
    EXPECT_EQ(read_web_address(longest).opened, longest);
    EXPECT_EQ(read_web_address(longest + "a").fault, TooLong);
    EXPECT_EQ(read_web_address(start + std::string(20 * 1024, 'a')).fault, TooLong);
    // Short as written, too long once escaped: 20 + 3000 * 2 bytes become 20 + 3000 * 6.
    std::string accents;
    for (int i = 0; i < 3000; ++i)
        accents += "\u00e9";
    EXPECT_EQ(read_web_address(start + accents).fault, TooLong);
    // An empty path gains its "/" within the limit too.
    std::string host = "https://" + std::string(web_address_limit - 8, 'a');
    EXPECT_EQ(read_web_address(host).fault, TooLong);
    EXPECT_EQ(read_web_address(host.substr(0, host.size() - 1)).opened, host.substr(0, host.size() - 1) + "/");
}

TEST(LinkRule, RefusalsNameTheAddressOnlyWhenItIsShortAndPlain)
{
    int scope = *find_grant("plugin:opener|open_url")->scope;
    auto refusal = [&](std::string_view url) { return check_link(url, scope).refusal; };
    const std::string cannot = "Not allowed to open this link: ";
    EXPECT_EQ(refusal("mailto:a@example.com"), "Not allowed to open url mailto:a@example.com");
    EXPECT_EQ(refusal("https:example.com"), "Not allowed to open url https:example.com");
    EXPECT_EQ(refusal("mailto:a\n@example.com"), cannot + "it holds U+000A, a control, space or invisible character.");
    EXPECT_EQ(refusal("https://example.com/\u202egpj.exe"),
        cannot + "it holds U+202E, a control, space or invisible character.");
    EXPECT_EQ(refusal("https://example.com/\U000E0041"),
        cannot + "it holds U+E0041, a control, space or invisible character.");
    EXPECT_EQ(refusal("mailto:" + std::string(20 * 1024, 'a')), cannot + "it is longer than 8192 bytes.");
    EXPECT_EQ(refusal("https://example.com/\xff"), cannot + "it is not valid UTF-8 text.");
    EXPECT_EQ(refusal("https://"), cannot + "it names no host.");
    EXPECT_EQ(refusal("https://a@b"), cannot + "it names a user before the host.");
    EXPECT_EQ(refusal("https://a\\b"), cannot + "it holds a backslash.");
    EXPECT_EQ(refusal("https://b\u00fccher.example/"), cannot + "its host is neither an ASCII name nor an IP address.");
    EXPECT_EQ(refusal("https://a:99999/"), cannot + "its port is not a number up to 65535.");
    EXPECT_EQ(refusal("https://a/%zz"), cannot + "it holds a % not followed by two hexadecimal digits.");
    EXPECT_EQ(check_link("HTTPS://A/b", scope).opened, "https://a/b");
    EXPECT_EQ(check_link("HTTPS://A/b", scope).refusal, "");
    // A scope that admits nothing refuses even a plain address.
    EXPECT_EQ(check_link("https://a/", 99).refusal, "Not allowed to open url https://a/");
}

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
