#pragma once
// The generated application context: the compiled configuration and the embedded web build.

#include "host/asset_table.hpp"
#include "util/json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv::host {

struct Rgba {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct WindowConfig {
    std::string label;
    bool create = true;
    std::string url; // relative to the program's origin
    std::string title;
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
    std::optional<int> max_width, max_height;
    bool center = false;
    Rgba background;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool focus = true, visible = true, decorations = true;
    bool devtools = false, zoom_hotkeys = false;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string content_security_policy; // script hashes are added per page when served
    RecordJson plugins = RecordJson::object(); // by plugin name; always holds "updater"
};

struct PackageInfo {
    std::string name;
    std::string version;
    std::string description;
};

inline constexpr int window_icon_size = 32;

struct GeneratedContext {
    AppConfig config;
    PackageInfo package;
    std::vector<std::uint8_t> window_icon; // 32 x 32 RGBA, row by row
    AssetTable assets;
};

// The updater's minisign public key: the base64 text of the public-key file, 152 characters.
std::string compiled_updater_pubkey();
// The host of the update service, a build setting; empty when updates are off.
std::string compiled_update_host();

// Assembles the context from constant data; runs on a thread of its own at start-up.
GeneratedContext build_generated_context(AssetTable assets);

} // namespace lv::host
