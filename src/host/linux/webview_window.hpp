#pragma once
// The window "main" and its web view: the program's scheme serving the embedded files, the page
// scripts injected at document start, the refusal of every other origin and of new windows, and
// the calls that hand batches of data to the page.

#include "host/app_context.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

typedef struct _GtkWindow GtkWindow;

namespace lv::host::gtk {

struct WebviewCallbacks {
    std::function<void(std::string_view text, std::string_view page_uri)> message;
    std::function<void()> load_committed;
    std::function<void()> load_finished;
    std::function<void()> page_gone;
    // The user asked to close the window; true keeps it open.
    std::function<bool()> close_requested;
    std::function<void()> destroyed;
};

struct WebviewOptions {
    const WindowConfig* window = nullptr;
    const AssetTable* assets = nullptr;
    std::string policy; // the production policy; script hashes are added per page
    std::vector<std::string> page_scripts; // injected in order
    std::vector<std::uint8_t> icon; // 32 x 32 RGBA
    bool automation = false; // driven by WebKitWebDriver (test builds)
    bool console_to_stderr = false;
};

class WebviewWindow {
public:
    WebviewWindow(WebviewOptions options, WebviewCallbacks callbacks);
    WebviewWindow(const WebviewWindow&) = delete;
    ~WebviewWindow();

    // Shows the window and loads the page.
    void open();
    GtkWindow* window() const;
    bool alive() const;
    void show();
    void present();
    void destroy();

    // Calls the page's deliver function with the batch as its argument; `done` runs when the
    // call finished, whether or not it reached a page.
    void deliver(const std::string& batch, std::function<void()> done);
    // Evaluates an async function body in the page with one string argument, passed as data, and
    // calls `done` with whether it succeeded.
    void run_async(const char* body, const char* argument, const std::string& value, std::function<void(bool)> done);

    struct Parts;

private:
    std::unique_ptr<Parts> parts_;
};

} // namespace lv::host::gtk
