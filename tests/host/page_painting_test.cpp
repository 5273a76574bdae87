#include "host/linux/page_painting.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

namespace lv::host::gtk {
namespace {

TEST(HasRenderNode, OnlyARenderNodeCounts)
{
    const std::pair<std::vector<std::string>, bool> cases[] = {
        { { "card0", "renderD128" }, true },
        { { "renderD129" }, true },
        { { "card0" }, false },
        { {}, false },
    };
    for (const auto& [entries, expected] : cases) {
        testing::TempFolder dri;
        for (const auto& name : entries)
            dri.write(name, "");
        EXPECT_EQ(has_render_node(dri.path()), expected) << ::testing::PrintToString(entries);
    }
    testing::TempFolder none;
    EXPECT_FALSE(has_render_node(none / "missing"));
}

} // namespace
} // namespace lv::host::gtk
