// lumavell-embed: turns the web build into the program's embedded file table.
//   lumavell-embed --dist <folder> --bridge <file> --link-opener <file> [--extra <path>=<file>]...
//                  --cpp <out.cpp> --blob <out.bin>
// Every file of the build is compressed with brotli (also where that makes it larger) and laid
// into one blob, which the generated source includes with .incbin; the source holds the table
// (path, place in the blob, uncompressed size), one CSP hash source per script, and the page
// scripts the host injects, uncompressed.

#include <algorithm>
#include <brotli/encode.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string path;
    std::string raw;
    std::size_t offset = 0;
    std::size_t size = 0;
};

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "lumavell-embed: %s\n", message.c_str());
    std::exit(1);
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(content.data(), static_cast<std::streamsize>(content.size())))
            fail("cannot write " + path.string());
    }
    fs::rename(temporary, path);
}

std::string brotli(const std::string& raw)
{
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 64, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
            reinterpret_cast<const std::uint8_t*>(raw.data()), &size, reinterpret_cast<std::uint8_t*>(out.data())))
        fail("brotli compression failed");
    out.resize(size);
    return out;
}

std::string script_hash(const std::string& raw)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), digest);
    unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(length)) + "'";
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A C++ string literal of any text.
std::string literal(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", c);
            out += escaped;
        }
    }
    return out + "\"";
}

bool is_script(const std::string& path)
{
    std::string name = lower(path);
    return name.ends_with(".js") || name.ends_with(".mjs");
}

} // namespace

int main(int argc, char** argv)
{
    fs::path dist, bridge, link_opener, cpp_out, blob_out;
    std::vector<std::pair<std::string, fs::path>> extras;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        std::string value = argv[i + 1];
        if (option == "--dist")
            dist = value;
        else if (option == "--bridge")
            bridge = value;
        else if (option == "--link-opener")
            link_opener = value;
        else if (option == "--cpp")
            cpp_out = value;
        else if (option == "--blob")
            blob_out = value;
        else if (option == "--extra") {
            auto equals = value.find('=');
            if (equals == std::string::npos || value.empty() || value[0] != '/') fail("--extra takes /<path>=<file>");
            extras.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else {
            fail("unknown option " + option);
        }
    }
    if (dist.empty() || bridge.empty() || link_opener.empty() || cpp_out.empty() || blob_out.empty())
        fail("usage: --dist <folder> --bridge <file> --link-opener <file> --cpp <file> --blob <file>");
    if (!fs::is_directory(dist)) fail("no web build at " + dist.string());

    std::vector<Entry> entries;
    for (const auto& item : fs::recursive_directory_iterator(dist)) {
        if (!item.is_regular_file()) continue;
        std::string relative = fs::relative(item.path(), dist).generic_string();
        entries.push_back({ "/" + relative, read_file(item.path()) });
    }
    for (const auto& [path, file] : extras)
        entries.push_back({ path, read_file(file) });
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        std::string la = lower(a.path), lb = lower(b.path);
        return la != lb ? la < lb : a.path < b.path;
    });
    if (std::none_of(entries.begin(), entries.end(), [](const Entry& e) { return e.path == "/index.html"; }))
        fail("the web build has no index.html");

    std::string blob;
    std::vector<std::string> hashes;
    for (Entry& entry : entries) {
        std::string compressed = brotli(entry.raw);
        entry.offset = blob.size();
        entry.size = compressed.size();
        blob += compressed;
        if (is_script(entry.path)) hashes.push_back(script_hash(entry.raw));
    }
    std::string bridge_text = read_file(bridge);
    std::string opener_text = read_file(link_opener);
    std::size_t bridge_offset = blob.size();
    blob += bridge_text;
    std::size_t opener_offset = blob.size();
    blob += opener_text;

    std::string blob_path = fs::absolute(blob_out).string();
    if (blob_path.find_first_of("\"\\\n") != std::string::npos) fail("the build folder's path cannot be embedded");

    std::ostringstream cpp;
    cpp << "// Generated from the web build by lumavell-embed; do not edit.\n"
        << "#include \"host/embedded_assets.hpp\"\n\n"
        << "#include <cstddef>\n\n"
        << "extern \"C\" const char lv_embedded_assets_blob[];\n"
        << "__asm__(\".pushsection .rodata.lv_embedded_assets,\\\"a\\\",@progbits\\n\"\n"
        << "        \".balign 16\\n.globl lv_embedded_assets_blob\\n.hidden lv_embedded_assets_blob\\n\"\n"
        << "        \"lv_embedded_assets_blob:\\n\"\n"
        << "        \".incbin \\\"" << blob_path << "\\\"\\n\"\n"
        << "        \".byte 0\\n.popsection\\n\");\n\n"
        << "namespace {\n\n"
        << "struct File {\n    const char* path;\n    std::size_t offset, size, raw_size;\n};\n\n"
        << "constexpr File files[] = {\n";
    for (const Entry& entry : entries)
        cpp << "    { " << literal(entry.path) << ", " << entry.offset << ", " << entry.size << ", " << entry.raw.size()
            << " },\n";
    cpp << "};\n\nconstexpr const char* script_hashes[] = {\n";
    for (const std::string& hash : hashes)
        cpp << "    " << literal(hash) << ",\n";
    if (hashes.empty()) cpp << "    nullptr,\n";
    cpp << "};\n\n} // namespace\n\nnamespace lv::host {\n\n"
        << "AssetTable embedded_asset_table()\n{\n    AssetTable table;\n"
        << "    for (const File& file : files)\n"
        << "        table.entries.push_back({ file.path, std::string_view(lv_embedded_assets_blob + file.offset, "
           "file.size), "
           "file.raw_size });\n"
        << "    for (const char* hash : script_hashes)\n"
        << "        if (hash) table.script_hashes.emplace_back(hash);\n"
        << "    table.page_hashes[\"/index.html\"] = {};\n"
        << "    return table;\n}\n\n"
        << "std::string_view embedded_bridge_script()\n{\n    return std::string_view(lv_embedded_assets_blob + "
        << bridge_offset << ", " << bridge_text.size() << ");\n}\n\n"
        << "std::string_view embedded_link_opener_script()\n{\n    return std::string_view(lv_embedded_assets_blob + "
        << opener_offset << ", " << opener_text.size() << ");\n}\n\n"
        << "} // namespace lv::host\n";

    write_file(blob_out, blob);
    write_file(cpp_out, cpp.str());
    return 0;
}
