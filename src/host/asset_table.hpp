#pragma once
// The embedded web build: brotli bodies by request path, and how a request path finds its file.

#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lv::host {

struct Asset {
    std::string path; // absolute request path, "/index.html" or "/assets/<name>"
    std::string_view brotli; // the compressed body, in constant memory
    std::size_t size = 0; // uncompressed size
};

struct AssetTable {
    std::vector<Asset> entries;
    // One "'sha256-<base64>'" source per script file, ordered by path without regard to case.
    std::vector<std::string> script_hashes;
    // Page path to the hashes of its inline scripts.
    std::map<std::string, std::vector<std::string>> page_hashes;

    const Asset* find(std::string_view path) const;
};

// A request path resolved against the table and decompressed.
struct ServedFile {
    std::string path; // the entry that answered
    std::string body;
    std::string content_type;
    std::string content_security_policy; // empty for anything but an HTML page
};

// Resolves a request path: one trailing "/" dropped, percent-decoded, then the key, the key with
// ".html", the key with "/index.html", and last the page itself. Pages carry `policy` with their
// script hashes. Fails with "asset not found: <key>" when even the page is missing.
std::expected<ServedFile, std::string> serve_asset(
    const AssetTable& table, std::string_view request_path, std::string_view policy_without_hashes);

// The lookup key of a request path (steps 1 to 3 of serving), for tests and the fallback chain.
std::string asset_key(std::string_view request_path);

std::string content_type_for(std::string_view path);

// Decompresses a whole brotli body of known size; nullopt-like error text when it is corrupt.
std::expected<std::string, std::string> brotli_decompress(std::string_view compressed, std::size_t size);

} // namespace lv::host
