/*
 * Parses minisign public keys and checks signature files with libsodium. Parsing turns the key
 * text into a key id and an Ed25519 public key, which verification takes next to the data and the
 * signature text. Verification passes two signature checks in turn, the first over the hash of the
 * data and the second over the first signature plus the trusted comment, so the comment is
 * returned only once both hold. Each failure comes back as a message.
 */
#include "host/minisign.hpp"

#include "host/base64.hpp"

#include <cstring>
#include <sodium.h>
#include <vector>

namespace lv::host {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::string_view key_algorithm = "Ed";
constexpr std::string_view prehashed_algorithm = "ED";
constexpr std::string_view legacy_algorithm = "Ed";
// Algorithm tag, key id, Ed25519 public key: 42 bytes once decoded.
constexpr std::size_t key_bytes = 2 + 8 + 32;
constexpr std::size_t signature_bytes = 2 + 8 + 64;

// The views point into `text`, which must outlive them. A final newline adds no empty line, and
// CRLF endings are accepted: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool ready()
{
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure. The static keeps the first outcome for the whole process.
    static const bool initialised = sodium_init() >= 0;
    return initialised;
}

} // namespace

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text)
{
    auto lines = lines_of(text);
    std::string_view key_line;
    for (std::string_view line : lines) {
        if (line.empty() || line.starts_with(untrusted_prefix)) continue;
        key_line = line;
        break;
    }
    auto decoded = base64_decode(key_line);
    if (!decoded || decoded->size() != key_bytes || std::string_view(*decoded).substr(0, 2) != key_algorithm)
        return std::unexpected(std::string("The update key is not a minisign public key."));
    MinisignKey key;
    std::memcpy(key.key_id.data(), decoded->data() + 2, key.key_id.size());
    std::memcpy(key.public_key.data(), decoded->data() + 10, key.public_key.size());
    return key;
}

std::expected<std::string, std::string> verify_minisign(
    std::string_view data, std::string_view signature, const MinisignKey& key)
{
    if (!ready()) return std::unexpected(std::string("The signature library could not start."));
    auto lines = lines_of(signature);
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return std::unexpected(std::string("The update signature is malformed."));
    auto signature_line = base64_decode(lines[1]);
    auto global_line = base64_decode(lines[3]);
    if (!signature_line || signature_line->size() != signature_bytes || !global_line
        || global_line->size() != crypto_sign_BYTES)
        return std::unexpected(std::string("The update signature is malformed."));
    std::string_view algorithm = std::string_view(*signature_line).substr(0, 2);
    // The two tags differ only in the case of the second letter, so the comparison must stay
    // case-sensitive.
    if (algorithm == legacy_algorithm)
        return std::unexpected(std::string("The update signature uses the legacy format, which is not accepted."));
    if (algorithm != prehashed_algorithm) return std::unexpected(std::string("The update signature is malformed."));
    if (std::memcmp(signature_line->data() + 2, key.key_id.data(), key.key_id.size()) != 0)
        return std::unexpected(std::string("The update was signed with another key."));

    const auto* signature_bytes_start = reinterpret_cast<const unsigned char*>(signature_line->data() + 10);
    // The full 64-byte digest is what gets signed; a shorter one would make every signature fail.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest {};
    crypto_generichash(
        digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    if (crypto_sign_verify_detached(signature_bytes_start, digest.data(), digest.size(), key.public_key.data()) != 0)
        return std::unexpected(std::string("The update's signature does not match its file."));

    std::string_view trusted = lines[2].substr(trusted_prefix.size());
    // The global signature covers the 64 raw signature bytes followed by the comment without its
    // prefix: for the comment "v1", 66 bytes.
    std::string signed_comment(reinterpret_cast<const char*>(signature_bytes_start), crypto_sign_BYTES);
    signed_comment.append(trusted);
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global_line->data()),
            reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(), key.public_key.data())
        != 0)
        return std::unexpected(std::string("The update signature's trusted comment was altered."));
    // Copied, since `trusted` only views the caller's signature text.
    return std::string(trusted);
}

} // namespace lv::host
