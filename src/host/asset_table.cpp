/*
 * Serves a page's file request from brotli bodies held in memory. The request path is turned into
 * a lookup key, a short chain of candidate keys picks the table entry, and that entry is
 * decompressed, typed by its extension and, for HTML, given a content security policy. The table
 * is only read here. A missing entry or a body that does not decompress comes back as error text.
 */
#include "host/asset_table.hpp"

#include "host/content_policy.hpp"
#include "util/hex_digit.hpp"

#include <algorithm>
#include <array>
#include <brotli/decode.h>

namespace lv::host {

namespace {

constexpr std::string_view page_path = "/index.html";

// A "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" passes with 2 < 3, while a cut-off "%4" is
        // copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_digit_value(text[i + 1]);
            int low = hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                // Together with the loop's own step this passes the whole escape, and decoded
                // output is not scanned again: "%2541" becomes "%41", not "A".
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

} // namespace

const Asset* AssetTable::find(std::string_view path) const
{
    // The match is exact and case-sensitive, and the first of duplicate paths wins. The result
    // points into the vector, so it holds only while the entries stay unchanged.
    auto found = std::find_if(entries.begin(), entries.end(), [&](const Asset& asset) { return asset.path == path; });
    return found == entries.end() ? nullptr : &*found;
}

std::string asset_key(std::string_view request_path)
{
    // Dropped before decoding, so only a literal slash counts, not an encoded one. "/" becomes
    // empty and gives the page; "/docs/" gives "/docs".
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string decoded = percent_decode(request_path);
    if (decoded.empty()) return std::string(page_path);
    // One leading slash is taken off and put back, so "docs" and "/docs" share the key "/docs".
    if (decoded.starts_with('/')) decoded.erase(0, 1);
    return "/" + decoded;
}

std::string content_type_for(std::string_view path)
{
    struct Type {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array types {
        Type { ".html", "text/html" },
        Type { ".js", "text/javascript" },
        Type { ".mjs", "text/javascript" },
        Type { ".css", "text/css" },
        Type { ".json", "application/json" },
        Type { ".map", "application/json" },
        Type { ".svg", "image/svg+xml" },
        Type { ".png", "image/png" },
        Type { ".jpg", "image/jpeg" },
        Type { ".jpeg", "image/jpeg" },
        Type { ".gif", "image/gif" },
        Type { ".webp", "image/webp" },
        Type { ".ico", "image/x-icon" },
        Type { ".ttf", "font/ttf" },
        Type { ".otf", "font/otf" },
        Type { ".woff", "font/woff" },
        Type { ".woff2", "font/woff2" },
        Type { ".wasm", "application/wasm" },
        Type { ".txt", "text/plain" },
    };
    for (const auto& type : types)
        if (path.ends_with(type.extension)) return std::string(type.type);
    return "application/octet-stream";
}

std::expected<std::string, std::string> brotli_decompress(std::string_view compressed, std::size_t size)
{
    std::string out(size, '\0');
    // Goes in as the room in the buffer and comes back as the bytes produced; a body shorter than
    // the recorded size therefore fails too.
    std::size_t written = size;
    auto status = BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()),
        &written, reinterpret_cast<std::uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || written != size)
        return std::unexpected(std::string("corrupt embedded file"));
    return out;
}

std::expected<ServedFile, std::string> serve_asset(
    const AssetTable& table, std::string_view request_path, std::string_view policy_without_hashes)
{
    std::string key = asset_key(request_path);
    const Asset* asset = nullptr;
    // For "/docs" this tries "/docs", "/docs.html", "/docs/index.html" and then "/index.html"; the
    // first hit wins.
    for (const std::string& candidate : { key, key + ".html", key + "/index.html", std::string(page_path) }) {
        asset = table.find(candidate);
        if (asset) break;
    }
    if (!asset) return std::unexpected("asset not found: " + key);
    auto body = brotli_decompress(asset->brotli, asset->size);
    if (!body) return std::unexpected(body.error() + ": " + asset->path);
    ServedFile served;
    served.path = asset->path;
    served.body = std::move(*body);
    // Typed by the entry that answered, not by the request: an unknown "/x.js" that falls back to
    // the page goes out as text/html.
    served.content_type = content_type_for(asset->path);
    if (asset->path.ends_with(".html")) {
        // A copy, so that adding this page's inline hashes leaves the shared table as it was.
        std::vector<std::string> hashes = table.script_hashes;
        if (auto page = table.page_hashes.find(asset->path); page != table.page_hashes.end())
            hashes.insert(hashes.end(), page->second.begin(), page->second.end());
        served.content_security_policy = with_script_hashes(policy_without_hashes, hashes);
    }
    return served;
}

} // namespace lv::host
