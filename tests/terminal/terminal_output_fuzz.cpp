// Shell output split into arbitrary reads decodes to the same valid text as in one read.

#include "terminal/terminal_output.hpp"
#include "util/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    // The first byte chooses the read size, the rest is the output.
    std::size_t chunk = data[0] % 17 + 1;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string pending, joined;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        pending += bytes.substr(at, chunk);
        std::string text = lv::terminal::decode_terminal_output(pending);
        if (!lv::is_valid_utf8(text)) std::abort();
        if (pending.size() > 3) std::abort();
        joined += text;
    }
    std::string whole_pending = bytes;
    std::string whole = lv::terminal::decode_terminal_output(whole_pending);
    if (joined != whole || pending != whole_pending) std::abort();
    return 0;
}
