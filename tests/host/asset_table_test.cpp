// Serving the embedded web build: every file byte for byte, the policy and its script hashes,
// and the fallback chain of request paths.

#include "host/asset_table.hpp"
#include "host/base64.hpp"
#include "host/content_policy.hpp"
#include "host/embedded_assets.hpp"
#include "support/temp_folder.hpp"
#include "util/sha256.hpp"

#include <brotli/encode.h>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace lv::host {
namespace {

namespace fs = std::filesystem;

// The result is the quoted form a policy lists as a source. A 32-byte digest becomes 44 base64
// characters, and with the 8 characters of `'sha256-` and the closing quote that makes 53, the
// length the page policy test expects.
std::string script_hash(const std::string& bytes)
{
    auto digest = sha256(bytes);
    return "'sha256-" + base64_encode({ reinterpret_cast<const char*>(digest.data()), digest.size() }) + "'";
}

std::string compress(const std::string& raw)
{
    // The encoder cannot grow its output, so the buffer starts at the library's worst case plus 16
    // spare bytes.
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    std::size_t size = out.size();
    // `size` goes in as the room available and comes back as the number of bytes written, which is
    // why the string has to be cut to it afterwards. Without the cut, the unused zero bytes would
    // become part of the asset.
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
        reinterpret_cast<const std::uint8_t*>(raw.data()), &size, reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// A small table of our own, for the fallback rules.
struct FixtureTable {
    Files files; // path, compressed
    AssetTable table;

    explicit FixtureTable(Files raw)
    {
        // All bodies are compressed before the next loop builds an entry, so `files` no longer
        // grows, and its strings no longer move, while entries are made from them.
        for (auto& [path, body] : raw)
            files.emplace_back(path, compress(body));
        // The third field is the size before compression, so it comes from `raw`; the compressed
        // length in `files` would be the wrong number.
        for (std::size_t i = 0; i < files.size(); ++i)
            table.entries.push_back({ files[i].first, files[i].second, raw[i].second.size() });
        // One made-up hash is enough to see whether a policy was extended. The page has an empty
        // list of hashes of its own, so `/index.html` is expected to get the same policy as the
        // other HTML files.
        table.script_hashes = { "'sha256-AAAA'" };
        table.page_hashes["/index.html"] = {};
    }
};

fs::path dist_folder()
{
    // An unset variable gives an empty path, which is no directory, so the test using it stops at
    // its first assertion instead of walking some other folder.
    const char* dist = std::getenv("LUMAVELL_UI_DIST");
    return dist ? fs::path(dist) : fs::path();
}

// The check runs both ways: each file on disk must be served with its exact bytes, and the final
// count shows that the table holds no further build files.
TEST(EmbeddedAssets, EveryFileOfTheWebBuildIsServedDecompressedByteForByte)
{
    AssetTable table = embedded_asset_table();
    fs::path dist = dist_folder();
    ASSERT_TRUE(fs::is_directory(dist)) << dist;
    std::size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(dist)) {
        if (!item.is_regular_file()) continue;
        ++files;
        // `generic_string` writes forward slashes on every platform, as the table's keys do.
        std::string path = "/" + fs::relative(item.path(), dist).generic_string();
        auto served = serve_asset(table, path, production_policy());
        ASSERT_TRUE(served) << path;
        // A file missing from the table could still be answered with the page through the fallback
        // chain, so a successful result alone proves nothing; the served path must be the one
        // asked for.
        EXPECT_EQ(served->path, path);
        EXPECT_EQ(served->body, testing::read_file(item.path())) << path;
        // Both sides are negated: the policy is empty exactly when the path does not end in
        // `.html`.
        EXPECT_EQ(served->content_security_policy.empty(), !path.ends_with(".html")) << path;
    }
    // An empty folder would pass the loop without a single check.
    EXPECT_GT(files, 0u);
    // Test builds add the self-test worker files to the web build's.
    std::size_t build_entries = 0;
    for (const Asset& asset : table.entries)
        if (!asset.path.starts_with("/selftest/")) ++build_entries;
    EXPECT_EQ(build_entries, files);
}

TEST(EmbeddedAssets, ThePagePolicyListsTheHashOfEveryScript)
{
    AssetTable table = embedded_asset_table();
    auto page = serve_asset(table, "/index.html", production_policy());
    ASSERT_TRUE(page);
    std::size_t scripts = 0;
    for (const Asset& asset : table.entries) {
        // Decompression comes before the suffix test, so a damaged entry of another type fails
        // here too. The hash below is taken over these decompressed bytes.
        auto body = brotli_decompress(asset.brotli, asset.size);
        ASSERT_TRUE(body) << asset.path;
        if (!asset.path.ends_with(".js")) continue;
        ++scripts;
        std::string hash = script_hash(*body);
        EXPECT_EQ(hash.size(), 53u);
        EXPECT_NE(page->content_security_policy.find("script-src 'self'"), std::string::npos);
        // The leading space ties the match to the start of a listed source.
        EXPECT_NE(page->content_security_policy.find(" " + hash), std::string::npos) << asset.path;
    }
    // Equal counts rule out left-over hashes of scripts that are no longer in the table. Two
    // scripts with the same bytes would still need two entries.
    EXPECT_EQ(table.script_hashes.size(), scripts);
    for (const std::string& hash : table.script_hashes) {
        EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("'")) << hash;
        EXPECT_EQ(hash.size(), 53u);
    }
}

TEST(EmbeddedAssets, EntriesAreOrderedByPathWithoutRegardToCase)
{
    AssetTable table = embedded_asset_table();
    // The cast to `unsigned char` is needed because `std::tolower` is undefined for negative
    // values, which a plain `char` can hold for bytes above 127.
    auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // Starting at 1 gives each entry a predecessor. A table with no entries passes this loop, but
    // then fails the lookup of the page below.
    for (std::size_t i = 1; i < table.entries.size(); ++i)
        EXPECT_LE(lower(table.entries[i - 1].path), lower(table.entries[i].path));
    EXPECT_NE(table.find("/index.html"), nullptr);
    EXPECT_FALSE(embedded_bridge_script().empty());
    EXPECT_NE(embedded_bridge_script().find("__LUMAVELL_IPC__"), std::string_view::npos);
    EXPECT_NE(embedded_link_opener_script().find("plugin:opener|open_url"), std::string_view::npos);
}

TEST(ContentPolicy, ProductionPolicyHasElevenDirectivesInOrder)
{
    EXPECT_EQ(production_policy(),
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
        "img-src 'self' asset: lumavell://localhost data:; font-src 'self'; connect-src ipc: lumavell://localhost; "
        "object-src 'none'; base-uri 'self'; frame-src 'none'; worker-src 'self'; child-src 'self'");
}

TEST(ContentPolicy, HashesJoinTheScriptSourcesOnly)
{
    EXPECT_EQ(
        with_script_hashes("default-src 'self'; script-src 'self'; worker-src 'self'", { "'sha256-a'", "'sha256-b'" }),
        "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; worker-src 'self'");
    // A policy without a `script-src` directive comes back unchanged; no directive is added to
    // carry the hashes.
    EXPECT_EQ(with_script_hashes("default-src 'self'", { "'sha256-a'" }), "default-src 'self'");
}

TEST(AssetKey, RequestPathsBecomeLookupKeys)
{
    struct Case {
        std::string_view request;
        std::string_view key;
    };
    // One trailing slash is dropped and a missing leading one is added. Valid percent escapes are
    // decoded, so `%61` becomes `a`, while `%zz` and the cut-off `%4` stay as written.
    for (const Case& c : std::initializer_list<Case> {
             { "", "/index.html" },
             { "/", "/index.html" },
             { "/index.html", "/index.html" },
             { "/index.html/", "/index.html" },
             { "/assets/a.js", "/assets/a.js" },
             { "/%61ssets/a%2Ejs", "/assets/a.js" },
             { "/a%zz", "/a%zz" },
             { "/a%4", "/a%4" },
             { "//x", "//x" },
             { "x", "/x" },
         })
        EXPECT_EQ(asset_key(c.request), c.key) << c.request;
}

TEST(ServeAsset, FallbackChainEndsAtThePage)
{
    // The explicit length of 10 keeps the two zero bytes at the end of the image; built from the
    // bare literal, the string would stop before them.
    FixtureTable fixture({
        { "/index.html", "<!doctype html><div id=root></div>" },
        { "/assets/a.js", "export const a = 1;\n" },
        { "/docs.html", "<p>docs</p>" },
        { "/guide/index.html", "<p>guide</p>" },
        { "/assets/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10) },
    });
    struct Case {
        std::string_view request;
        std::string_view served;
        std::string_view type;
    };
    // `/docs` is found by adding `.html` and `/guide/` by adding `index.html`. A missing script
    // gets the page as `text/html`, not an error, and so does a path with an encoded zero byte.
    for (const Case& c : std::initializer_list<Case> {
             { "/", "/index.html", "text/html" },
             { "", "/index.html", "text/html" },
             { "/assets/a.js", "/assets/a.js", "text/javascript" },
             { "/assets/%61.js", "/assets/a.js", "text/javascript" },
             { "/docs", "/docs.html", "text/html" },
             { "/guide/", "/guide/index.html", "text/html" },
             { "/assets/logo.png", "/assets/logo.png", "image/png" },
             { "/assets/missing.js", "/index.html", "text/html" },
             { "/nope/deeper/", "/index.html", "text/html" },
             { "/assets/%00x", "/index.html", "text/html" },
         }) {
        auto served = serve_asset(fixture.table, c.request, "script-src 'self'");
        ASSERT_TRUE(served) << c.request;
        EXPECT_EQ(served->path, c.served) << c.request;
        EXPECT_EQ(served->content_type, c.type) << c.request;
        EXPECT_EQ(served->content_security_policy, c.served.ends_with(".html") ? "script-src 'self' 'sha256-AAAA'" : "")
            << c.request;
    }
    auto logo = serve_asset(fixture.table, "/assets/logo.png", "");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->body, std::string("\x89PNG\r\n\x1a\n\0\0", 10));
}

TEST(ServeAsset, WithoutThePageAnUnknownPathIsAnError)
{
    // The fixture still registers hashes for `/index.html`, but no such entry exists, so the chain
    // has nothing to end at and the error names the requested path.
    FixtureTable fixture(Files { { "/assets/a.js", "1" } });
    auto served = serve_asset(fixture.table, "/zz", "");
    ASSERT_FALSE(served);
    EXPECT_EQ(served.error(), "asset not found: /zz");
}

TEST(ServeAsset, ACorruptBodyIsAnErrorNotAPage)
{
    AssetTable table;
    // The entry is found, but its body cannot be decompressed to the 40 bytes it declares.
    table.entries.push_back({ "/index.html", "not brotli at all", 40 });
    EXPECT_FALSE(serve_asset(table, "/", ""));
}

TEST(ContentType, ByExtension)
{
    EXPECT_EQ(content_type_for("/a.mjs"), "text/javascript");
    EXPECT_EQ(content_type_for("/a.css"), "text/css");
    EXPECT_EQ(content_type_for("/a.ttf"), "font/ttf");
    EXPECT_EQ(content_type_for("/a.woff2"), "font/woff2");
    EXPECT_EQ(content_type_for("/a.svg"), "image/svg+xml");
    EXPECT_EQ(content_type_for("/a.wasm"), "application/wasm");
    // An extension without a known type falls back to plain bytes.
    EXPECT_EQ(content_type_for("/a.bin"), "application/octet-stream");
}

} // namespace
} // namespace lv::host
