// Any bytes written as a JSON string come out exactly as the library writes them.

#include "util/json.hpp"
#include "util/json_text.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string written;
    lv::append_json_string(written, text);
    if (written != lv::dump_json(lv::RecordJson(std::string(text)))) std::abort();
    return 0;
}
