#pragma once
// The web build compiled into the program, and the page scripts the host injects. Defined by the
// source that the embedding step generates from the web build.

#include "host/asset_table.hpp"

#include <string_view>

namespace lv::host {

// A fresh table over the constant data: every file of the build with the script hashes.
AssetTable embedded_asset_table();

// The bridge script, injected at document start in the top frame.
std::string_view embedded_bridge_script();
// The link opener's page script.
std::string_view embedded_link_opener_script();

} // namespace lv::host
