#pragma once
// Where a page's script message goes: the page and origin checks, the permission gate, the
// framework commands the host implements, and the application's own commands.

#include "host/page_session.hpp"
#include "host/updater.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lv::app {
struct CommandCall;
}

namespace lv::host {

// Event sent to the page's listeners when the user asks to close the window.
inline constexpr std::string_view close_requested_event = "lumavell://close-requested";

// What framework commands ask of the window. Called on the main thread.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    // As the window's close button: the page may intercept it.
    virtual void request_close() = 0;
    virtual void destroy() = 0;
    virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
    // After an installed update: end as at exit and start the new program. From any thread.
    virtual void restart() = 0;
};

class CommandRouter {
public:
    using ApplicationInvoke = std::function<void(app::CommandCall)>;

    // `updater` may be null: the updater commands then fail.
    CommandRouter(
        PageSession& session, WindowControl& window, std::shared_ptr<const Updater> updater, ApplicationInvoke invoke);

    // One script message; `page_uri` is the address the view's main frame shows.
    void on_message(std::string_view text, std::string_view page_uri);

private:
    void framework(const std::string& name, std::uint64_t generation, const Json& args,
        const std::shared_ptr<app::Responder>& responder);

    PageSession& session_;
    WindowControl& window_;
    std::shared_ptr<const Updater> updater_;
    ApplicationInvoke invoke_;
};

// "Command <name> is not available in this program": granted, but not implemented here.
std::string not_available(std::string_view name);

} // namespace lv::host
