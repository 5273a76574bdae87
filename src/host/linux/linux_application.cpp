// The application on Linux: GTK 3 and WebKitGTK 4.1 on the main thread; every other thread
// reaches the window through the main loop.

#include "host/application.hpp"
#include "host/command_router.hpp"
#include "host/embedded_assets.hpp"
#include "host/http_fetch.hpp"
#include "host/linux/file_dialogs.hpp"
#include "host/linux/main_thread.hpp"
#include "host/linux/page_painting.hpp"
#include "host/linux/webview_window.hpp"
#include "host/single_instance.hpp"
#include "platform/home_folder.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <optional>
#include <unistd.h>

namespace lv::host {

namespace {

constexpr std::size_t batch_bytes = 1024 * 1024;
constexpr auto hand_over_limit = std::chrono::seconds(2);
constexpr int panic_status = 101;

// The process's own argument list.
std::vector<std::string> own_arguments()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    // The kernel ends each argument with a NUL byte, so splitting on it keeps spaces, newlines and
    // empty arguments intact.
    for (std::string argument; std::getline(in, argument, '\0');)
        arguments.push_back(argument);
    return arguments;
}

// Reads where the kernel's link to the running program points; an unreadable link gives an empty
// path instead of an exception.
std::filesystem::path own_program()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

// Without LUMAVELL_TEST_HOOKS the answer is false whatever the arguments say, which is why the
// parameter may go unused.
bool wants_automation([[maybe_unused]] const std::vector<std::string>& arguments)
{
#ifdef LUMAVELL_TEST_HOOKS
    for (const std::string& argument : arguments)
        if (argument == "--automation") return true;
#endif
    return false;
}

// Test builds report when the page has painted its first content, or, with
// LUMAVELL_TEST_PAINT_SELECTOR set, an element matching that selector (for the start-up benchmark).
constexpr const char* painted_probe = R"js(
const root = document.getElementById('root');
const shown = () => (selector ? document.querySelector(selector) !== null : root && root.childElementCount > 0);
const started = performance.now();
while (!shown() && performance.now() - started < 60000)
  await new Promise((resolve) => setTimeout(resolve, 2));
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
return shown();
)js";

// Declared ahead because MainWindow keeps a reference to it, while the bodies of MainWindow's
// methods need the full class and so come after it.
class LinuxApplication;

// The handle that callers get for the window. It holds no window itself: both methods ask the
// application each time and answer false once the window is gone, so a kept handle does not dangle
// when the user closes it.
class MainWindow : public WindowHandle {
public:
    explicit MainWindow(LinuxApplication& app)
        : app_(app)
    {
    }
    bool show() override;
    bool set_focus() override;

private:
    LinuxApplication& app_;
};

// What Builder::build gathers, moved into the application. The web view's options point at the
// window settings and the assets inside it, so it must stay in place as long as the web view
// exists.
struct Settings {
    GeneratedContext context;
    SetupHook setup;
    InvokeHandler invoke;
    bool link_opener_script = false;
    bool dialogs = false;
    // Null unless the updater plugin was added; restart then falls back to own_program.
    std::shared_ptr<const Updater> updater;
    // Kept for the application's lifetime, since the main loop watches its listener for later
    // launches.
    std::optional<InstanceLock> instance;
    SecondLaunchHandler on_second_launch;
    std::vector<std::string> arguments;
};

// Ties the page, the commands and the GTK loop together. Messages from the page reach router_,
// which passes commands on to the invoke handler. Events for the page go into session_, which asks
// for a flush; flush then hands batches to the web view on the main thread. The web view and the
// plain flags belong to the main thread, and flush_scheduled_ is atomic because schedule_flush may
// run on any thread.
class LinuxApplication final : public RunningApplication, public AppHandle, public WindowControl {
public:
    explicit LinuxApplication(Settings settings)
        : settings_(std::move(settings))
        , session_([this] { schedule_flush(); }, [] { return !gtk::on_main_thread(); })
        , router_(session_, *this, settings_.updater,
              [this](app::CommandCall call) {
                  if (settings_.invoke) settings_.invoke(*this, std::move(call));
              })
        , main_window_(*this)
    {
    }

    AppHandle& handle() override { return *this; }

    WindowHandle* window(std::string_view label) override
    {
        // There is one window, the first in the configuration. The answer is null before
        // open_window, so also during the setup hook, and after the window is destroyed.
        if (!webview_ || !webview_->alive() || label != settings_.context.config.windows.front().label) return nullptr;
        return &main_window_;
    }

    // The order matters: the setup hook runs before a window exists, the window opens before the
    // listener for second launches is watched, and Ready comes last before the loop. gtk_main
    // returns when the window's destruction calls gtk_main_quit. The process then ends here, so
    // code after a call to run is not reached.
    [[noreturn]] void run(RunEventHandler on_event) override
    {
        on_event_ = std::move(on_event);
        if (settings_.setup) {
            auto ready = settings_.setup(*this);
            if (!ready) {
                std::fprintf(
                    stderr, "Failed to setup app: error encountered during setup hook: %s\n", ready.error().c_str());
                // _Exit does not flush the standard streams, so the message could otherwise be
                // lost.
                std::fflush(stderr);
                std::_Exit(panic_status);
            }
        }
        open_window();
        if (settings_.instance) g_unix_fd_add(settings_.instance->listener(), G_IO_IN, on_second_launch, this);
        if (on_event_) on_event_(*this, RunEvent::Ready);
        gtk_main();
        finish();
        // Skips destructors, so threads that still use the application never see it torn down;
        // finish has done what must happen before the end.
        std::_Exit(0);
    }

    // AppHandle
    void emit(std::string_view event, const RecordJson& payload) override { session_.emit(event, payload); }
    std::optional<std::filesystem::path> pick_folder(const FolderDialog& dialog) override
    {
        if (!settings_.dialogs) return std::nullopt;
        return gtk::pick_folder(webview_ ? webview_->window() : nullptr, dialog);
    }
    std::optional<std::vector<std::filesystem::path>> pick_files(const FileDialog& dialog) override
    {
        if (!settings_.dialogs) return std::nullopt;
        return gtk::pick_files(webview_ ? webview_->window() : nullptr, dialog);
    }

    // WindowControl
    void request_close() override
    {
        // Takes the same path as the window's close button: a page that listens is asked first,
        // and without a listener the window goes at once.
        if (!close_intercepted()) destroy();
    }
    void destroy() override
    {
        // Destroying the widget fires the destroyed callback, which ends gtk_main and so leads run
        // to its exit.
        if (webview_) webview_->destroy();
    }
    std::expected<void, std::string> open_url(const std::string& url) override
    {
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
        // GLib may leave the error unset, so there is a text of our own to fall back on.
        std::string message = error ? error->message : "no program opens this link";
        if (error) g_error_free(error);
        return std::unexpected("Could not open " + url + ": " + message);
    }
    void restart() override
    {
        // Posted so that the Exit event and the exec happen on the main thread, after the caller
        // has returned.
        gtk::post_to_main([this] {
            // Must come before execv, which replaces the process without running destructors or
            // flushing buffers.
            finish();
            auto arguments = settings_.arguments;
            // These pointers lead into the copied arguments, which must stay unchanged until
            // execv; the null after them marks the end of the list.
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            auto program = settings_.updater ? settings_.updater->program() : own_program();
            ::execv(program.c_str(), argv.data());
            // execv returns only when it failed. The Exit event has already gone out by then, so
            // the process ends instead of carrying on.
            std::fprintf(stderr, "Lumavell could not restart after its update: %s\n", std::strerror(errno));
            std::_Exit(1);
        });
    }

    bool show_main()
    {
        if (!webview_ || !webview_->alive()) return false;
        webview_->show();
        return true;
    }
    bool focus_main()
    {
        if (!webview_ || !webview_->alive()) return false;
        webview_->present();
        return true;
    }

private:
    void open_window()
    {
        const AppConfig& config = settings_.context.config;
        gtk::WebviewOptions options;
        // Both pointers lead into settings_, which is declared before webview_ and so is destroyed
        // after it.
        options.window = &config.windows.front();
        options.assets = &settings_.context.assets;
        options.policy = config.content_security_policy;
        options.page_scripts.emplace_back(embedded_bridge_script());
        if (settings_.link_opener_script) options.page_scripts.emplace_back(embedded_link_opener_script());
        options.icon = settings_.context.window_icon;
        options.automation = wants_automation(settings_.arguments);
#ifdef LUMAVELL_TEST_HOOKS
        options.console_to_stderr = true;
        report_paint_ = std::getenv("LUMAVELL_TEST_REPORT_PAINT") != nullptr;
        if (const char* selector = std::getenv("LUMAVELL_TEST_PAINT_SELECTOR")) paint_selector_ = selector;
#endif
        gtk::WebviewCallbacks callbacks;
        callbacks.message = [this](std::string_view text, std::string_view uri) { router_.on_message(text, uri); };
        callbacks.load_committed = [this] { session_.load_committed(); };
        callbacks.load_finished = [this] { report_first_paint(); };
        callbacks.page_gone = [this] { session_.page_gone(); };
        callbacks.close_requested = [this] { return close_intercepted(); };
        // The window is gone, so the loop that run waits in can end.
        callbacks.destroyed = [] { gtk_main_quit(); };
        webview_ = std::make_unique<gtk::WebviewWindow>(std::move(options), std::move(callbacks));
        webview_->open();
    }

    // A page that listens for close requests decides itself, and destroys the window if it agrees.
    bool close_intercepted()
    {
        // False leaves the closing to the caller: GTK's default handling for the close button,
        // destroy for request_close.
        if (!session_.has_listener(close_requested_event)) return false;
        session_.emit(close_requested_event, nullptr);
        return true;
    }

    void finish()
    {
        if (finished_) return;
        // Set before the handler is called, so a handler that leads back here finds the work done
        // and the Exit event goes out once.
        finished_ = true;
        if (on_event_) on_event_(*this, RunEvent::Exit);
        std::fflush(stdout);
        std::fflush(stderr);
    }

    void report_first_paint()
    {
        // The load callback fires for every finished load, including the reload after a crash, but
        // one start-up is reported once.
        if (!report_paint_ || paint_reported_) return;
        paint_reported_ = true;
        webview_->run_async(painted_probe, "selector", paint_selector_, [](bool ok) {
            std::printf("lumavell: %s\n", ok ? "painted" : "paint probe failed");
            std::fflush(stdout);
        });
    }

    // Any thread: the page has items waiting.
    void schedule_flush()
    {
        // Many items queued in a row share one job: the first caller posts it, and the others see
        // the flag set and return.
        if (flush_scheduled_.exchange(true)) return;
        gtk::post_to_main([this] {
            // Cleared before the batch is taken. An item that arrives during flush then posts a
            // new job; clearing the flag afterwards could leave that item waiting with no job to
            // send it.
            flush_scheduled_ = false;
            flush();
        });
    }

    // One batch in flight at a time keeps the order and lets the page keep up: its channels'
    // senders wait until the page has handled what it was given.
    void flush()
    {
        // Nothing is lost by returning while a batch is under way, because the callback below
        // calls flush again when that batch is done.
        if (delivering_ || !webview_) return;
        auto batch = session_.take_batch(batch_bytes);
        if (!batch) return;
        // Set before deliver, which may call back before it returns when the view is already gone.
        // Set afterwards, the flag would stay true and block all later batches.
        delivering_ = true;
        webview_->deliver(*batch, [this] {
            delivering_ = false;
            session_.batch_delivered();
            flush();
        });
    }

    static gboolean on_second_launch(gint, GIOCondition, gpointer data)
    {
        auto* app = static_cast<LinuxApplication*>(data);
        // Called when the listener becomes readable. A launch that answer_one does not confirm
        // leads to no call, and the handler gets empty values for its other two parameters.
        if (app->settings_.instance->answer_one() && app->settings_.on_second_launch)
            app->settings_.on_second_launch(*app, {}, {});
        // Keeps the watch in place for the next launch.
        return G_SOURCE_CONTINUE;
    }

    // Members are initialised in this order: router_ takes session_ and settings_.updater, so both
    // must stand before it.
    Settings settings_;
    PageSession session_;
    CommandRouter router_;
    MainWindow main_window_;
    std::unique_ptr<gtk::WebviewWindow> webview_;
    RunEventHandler on_event_;
    std::atomic<bool> flush_scheduled_ = false;
    bool delivering_ = false;
    bool finished_ = false;
    bool report_paint_ = false;
    std::string paint_selector_;
    bool paint_reported_ = false;
};

bool MainWindow::show()
{
    return app_.show_main();
}

bool MainWindow::set_focus()
{
    return app_.focus_main();
}

} // namespace

std::expected<std::unique_ptr<RunningApplication>, std::string> Builder::build(GeneratedContext context)
{
    // window and open_window take the first window without checking, so an empty list has to be
    // refused here.
    if (context.config.windows.empty()) return std::unexpected(std::string("the configuration has no window"));
    Settings settings;
    settings.arguments = own_arguments();
    for (Plugin& plugin : plugins_) {
        if (auto* opener = std::get_if<LinkOpenerPlugin>(&plugin)) {
            settings.link_opener_script = opener->page_script;
        } else if (std::get_if<DialogPlugin>(&plugin)) {
            settings.dialogs = true;
        } else if (std::get_if<UpdaterPlugin>(&plugin)) {
            auto entry = context.config.plugins.find("updater");
            if (entry == context.config.plugins.end())
                return std::unexpected(std::string("the updater has no settings"));
            auto updater = read_updater_settings(*entry);
            if (!updater) return std::unexpected(updater.error());
            // The program's path is read now, at start-up, and https_get is handed in as the way
            // to download.
            settings.updater
                = std::make_shared<Updater>(std::move(*updater), context.config.version, own_program(), https_get);
        } else if (auto* single = std::get_if<SingleInstancePlugin>(&plugin)) {
            settings.on_second_launch = single->on_second_launch;
            auto folder = platform::data_folder();
            if (!folder) continue; // start-up then fails with its own message
            InstanceClaim claim = claim_instance(*folder);
            if (claim.running_elsewhere) {
                // This second launch ends with status 0 whatever comes of the notice. It happens
                // before GTK is initialised, so no display is opened for it.
                notify_running_instance(*folder, hand_over_limit);
                std::exit(0);
            }
            // No other instance runs, yet the lock could not be taken: that is an error, not a
            // hand-over.
            if (!claim.lock) return std::unexpected("single instance: " + claim.error);
            settings.instance = std::move(claim.lock);
        }
    }
    // Changes the environment, so it must come before gtk_init_check, which may load code that
    // starts threads.
    gtk::choose_page_painting();
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
    // Moved only now, because the plugin loop above still reads the updater's settings and the
    // version from it.
    settings.context = std::move(context);
    settings.setup = std::move(setup_);
    settings.invoke = std::move(invoke_);
    return std::make_unique<LinuxApplication>(std::move(settings));
}

} // namespace lv::host
