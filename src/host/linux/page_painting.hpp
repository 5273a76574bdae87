#pragma once
// How the web view paints the page. WebKit paints through the GPU; on a machine without one,
// Mesa emulates the GPU on the processor, and painting straight on the processor costs far less
// than compiling and running shaders in that emulation.

#include <filesystem>

namespace lv::host::gtk {

// Whether `dri` holds a render node ("renderD128" and so on), which a real GPU provides.
bool has_render_node(const std::filesystem::path& dri);

// With no render node under /dev/dri, has the web process paint on the processor, unless the
// user chose already. Call before any thread starts: it changes the environment.
void choose_page_painting();

} // namespace lv::host::gtk
