// The word-at-a-time UTF-8 check must agree with the reference decoder on every input.
#include "util/utf8.hpp"
#include "workspace/text_checks.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (lv::workspace::is_utf8_text(bytes) != lv::is_valid_utf8(bytes)) std::abort();
    if (lv::workspace::has_nul_byte(bytes) != (bytes.find('\0') != std::string_view::npos)) std::abort();
    return 0;
}
