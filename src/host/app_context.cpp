/*
 * Assembles the constant start-up configuration, and gives the updater key and host on their own
 * as well. The builder fills one context from the constants here, the window settings, the content
 * policy and an icon drawn in memory, then moves the caller's assets in. It keeps no state between
 * calls and reports no errors.
 */
#include "host/app_context.hpp"

#include "host/base64.hpp"
#include "host/content_policy.hpp"
#include "host/update_settings.hpp"

#include <cmath>

namespace lv::host {

namespace {

constexpr std::string_view product_name = "Lumavell";
constexpr std::string_view version = LUMAVELL_VERSION;
constexpr std::string_view identifier = "app.lumavell.desktop";

WindowConfig main_window()
{
    WindowConfig window;
    window.label = "main";
    window.url = "index.html";
    window.title = std::string(product_name);
    window.width = 1200;
    window.height = 800;
    window.min_width = 760;
    window.min_height = 600;
    window.center = true;
    // The same colour as the icon's inner disc, there written in hex: 0x19, 0x17, 0x24.
    window.background = { 25, 23, 36, 255 };
    return window;
}

// A ring in the theme's iris on a transparent ground.
std::vector<std::uint8_t> draw_window_icon()
{
    // Zero fill leaves alpha at 0, so pixels the loop skips stay transparent.
    std::vector<std::uint8_t> pixels(window_icon_size * window_icon_size * 4, 0);
    // For 32 pixels this is 15.5, between the two middle ones, which keeps the ring symmetric.
    const double centre = (window_icon_size - 1) / 2.0;
    for (int y = 0; y < window_icon_size; ++y)
        for (int x = 0; x < window_icon_size; ++x) {
            double distance = std::hypot(x - centre, y - centre);
            std::uint8_t* pixel = &pixels[(y * window_icon_size + x) * 4];
            // At row 15, column 1 is 14.51 away and gets the ring colour; column 0, at 15.51,
            // stays transparent.
            if (distance <= 15.5 && distance >= 9.0) {
                pixel[0] = 0xc4, pixel[1] = 0xa7, pixel[2] = 0xe7, pixel[3] = 0xff;
            } else if (distance < 9.0) {
                pixel[0] = 0x19, pixel[1] = 0x17, pixel[2] = 0x24, pixel[3] = 0xff;
            }
        }
    return pixels;
}

} // namespace

std::string compiled_updater_pubkey()
{
    return base64_encode(updater_public_key_file);
}

std::string compiled_update_host()
{
    return std::string(update_host);
}

GeneratedContext build_generated_context(AssetTable assets)
{
    GeneratedContext context;
    context.config.product_name = std::string(product_name);
    context.config.version = std::string(version);
    context.config.identifier = std::string(identifier);
    context.config.windows.push_back(main_window());
    context.config.content_security_policy = production_policy();
    RecordJson updater = RecordJson::object();
    // Uses the public getter, so the configuration and direct callers see the same key.
    updater["pubkey"] = compiled_updater_pubkey();
    context.config.plugins["updater"] = std::move(updater);
    context.package = { std::string(product_name), std::string(version),
        "Lumavell, a desktop workbench for coding with an AI assistant" };
    context.window_icon = draw_window_icon();
    context.assets = std::move(assets);
    return context;
}

} // namespace lv::host
