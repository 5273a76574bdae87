// The skill-file reader: it never fails, and its draft always keeps the name and length rules.

#include "agent/tools/skill_file.hpp"
#include "util/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // A first byte of '\x01' marks a fallback name in the first line.
    std::string_view fallback;
    if (!input.empty() && input.front() == '\x01') {
        std::size_t end = input.find('\n');
        fallback = input.substr(1, end == std::string_view::npos ? input.size() - 1 : end - 1);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }
    auto draft = lv::agent::tools::parse_skill_markdown(input, fallback);
    if (draft.name.size() > lv::agent::tools::max_draft_name_chars) std::abort();
    for (char c : draft.name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) std::abort();
    if (draft.name.starts_with('-') || draft.name.find("--") != std::string::npos) std::abort();
    if (!lv::is_valid_utf8(draft.description)) std::abort();
    if (lv::count_scalars(draft.description) > lv::agent::tools::max_draft_description_chars) std::abort();
    if (lv::trim_unicode(draft.instructions).size() != draft.instructions.size()) std::abort();
    return 0;
}
