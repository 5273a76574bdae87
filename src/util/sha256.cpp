/*
 * Hashes bytes with a single one-shot OpenSSL call and spells the digest as text, taking the high
 * half of each byte first, so a byte of 0x0a becomes the two characters 0a.
 */
#include "util/sha256.hpp"

#include <openssl/evp.h>

namespace lv {

std::array<std::uint8_t, 32> sha256(std::string_view bytes)
{
    std::array<std::uint8_t, 32> digest {};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

std::string sha256_hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    auto digest = sha256(bytes);
    std::string text;
    text.reserve(64);
    for (auto byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xf]);
    }
    return text;
}

} // namespace lv
