// Credential removal on arbitrary text: never crashes, is stable when applied again, and leaves
// no user information (no "@" in the authority) after any "://".

#include "git/url_credentials.hpp"
#include "util/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool is_authority_end(char32_t c)
{
    return c == '/' || c == '"' || c == '\'' || lv::is_white_space_scalar(c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string once = lv::git::redact_url_credentials(text);
    if (lv::git::redact_url_credentials(once) != once) std::abort();
    for (std::size_t at = once.find("://"); at != std::string::npos; at = once.find("://", at + 1)) {
        std::size_t offset = at + 3;
        while (offset < once.size()) {
            char32_t c = lv::decode_scalar(once, offset);
            if (is_authority_end(c)) break;
            if (c == '@') std::abort();
        }
    }
    return 0;
}
