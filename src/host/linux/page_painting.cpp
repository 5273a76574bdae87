/*
 * Looks for a GPU render node and, without one, sets an environment variable that makes WebKit
 * paint on the processor.
 */
#include "host/linux/page_painting.hpp"

#include <cstdlib>
#include <system_error>

namespace lv::host::gtk {

namespace {

constexpr const char* cpu_painting_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

} // namespace

bool has_render_node(const std::filesystem::path& dri)
{
    std::error_code error;
    // Errors end the search instead of throwing, so a missing folder counts as no render node.
    for (std::filesystem::directory_iterator entry(dri, error), end; !error && entry != end; entry.increment(error))
        if (entry->path().filename().string().starts_with("renderD")) return true;
    return false;
}

void choose_page_painting()
{
    if (std::getenv(cpu_painting_variable) || has_render_node("/dev/dri")) return;
    ::setenv(cpu_painting_variable, "1", 0);
}

} // namespace lv::host::gtk
