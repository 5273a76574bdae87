#pragma once
// Verification of minisign signatures (Ed25519 over the BLAKE2b-512 hash of the file), with the
// trusted comment bound to the signature by its global signature.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace lv::host {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 32> public_key {};
};

// A public-key file (its untrusted comment line, then the key line) or the key line alone.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text);

// Checks the signature file `signature` over `data` with `key`. Only prehashed signatures are
// accepted: the legacy form signs the whole file and is refused. Returns the trusted comment.
std::expected<std::string, std::string> verify_minisign(
    std::string_view data, std::string_view signature, const MinisignKey& key);

} // namespace lv::host
