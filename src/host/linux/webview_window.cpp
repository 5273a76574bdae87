/*
 * Builds the GTK window with its WebKit view, serves the program's pages to it from the embedded
 * assets, and carries data both ways between page and host. The constructor wires everything up
 * and open starts the first load. WebKit then asks on_scheme_request for each file, page scripts
 * post strings that reach callbacks.message, and deliver calls a function in the page. Signal
 * handlers share one Parts object, whose alive flag and view pointer tell whether the widgets
 * still exist. All of it runs on the GTK main thread.
 */
#include "host/linux/webview_window.hpp"

#include "host/asset_table.hpp"
#include "host/content_policy.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace lv::host::gtk {

namespace {

constexpr const char* scheme = "lumavell";
constexpr const char* message_handler = "lumavell";
// The body of an async function whose parameter is b, the name that deliver passes. Returning the
// result matters: when it is a promise, WebKit waits for it to settle before it reports the call
// as finished.
constexpr const char* deliver_body = "return window.__LUMAVELL_IPC__.deliver(b);";

std::string origin_prefix()
{
    return std::string(app_origin) + "/";
}

std::string hex_colour(const Rgba& colour)
{
    // Room for '#', six digits and the closing NUL. Red 255, green 128, blue 0 gives "#ff8000";
    // the alpha value is left out.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

} // namespace

// State shared by the signal handlers, which receive a plain pointer to it. It lives on the heap
// under the WebviewWindow, so the address stays the same, and it must outlive the widgets. After
// on_destroy, window is a stale pointer and may be used only while alive is true.
struct WebviewWindow::Parts {
    WebviewOptions options;
    WebviewCallbacks callbacks;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    bool alive = false;
    bool reloaded_after_crash = false;

    std::string start_uri() const { return origin_prefix() + options.window->url; }
};

namespace {

using Parts = WebviewWindow::Parts;

void fail_request(WebKitURISchemeRequest* request, const std::string& message)
{
    // WebKit does not take the error over, so it is freed here after the request has been finished
    // with it.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* parts = static_cast<Parts*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    // Accepts the bare origin or anything below it; another host under the same scheme gets an
    // error instead of an asset.
    if (uri != app_origin && !uri.starts_with(origin_prefix())) return fail_request(request, "unknown host");
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = serve_asset(*parts->options.assets, path ? path : "", parts->options.policy);
    if (!served) return fail_request(request, served.error());

    // The body moves to the heap so that GBytes can point into it without a copy. The callback
    // deletes the string when the last reference to the bytes goes, which may be long after this
    // function returns.
    auto* body = new std::string(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
    // The stream holds its own reference, so the bytes outlast this call.
    g_bytes_unref(bytes);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!served->content_security_policy.empty())
        soup_message_headers_append(headers, "Content-Security-Policy", served->content_security_policy.c_str());
    // The response takes ownership of the headers, which is why they are not released with the
    // other objects below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Only the program's own pages may load; links to the web go through the link opener instead.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    // Links that ask for a new window are dropped. TRUE tells WebKit that the decision has been
    // made here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Other decisions, such as those on responses, are left to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action
        = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // FALSE lets WebKit go on with the load. The start address passes this test too, as it is
    // built from the same prefix.
    if (uri && std::string_view(uri).starts_with(origin_prefix())) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    // Without a view to return, WebKit opens no window for the script that asked.
    return nullptr;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto* parts = static_cast<Parts*>(data);
    if (event == WEBKIT_LOAD_COMMITTED && parts->callbacks.load_committed) parts->callbacks.load_committed();
    if (event == WEBKIT_LOAD_FINISHED && parts->callbacks.load_finished) parts->callbacks.load_finished();
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data)
{
    auto* parts = static_cast<Parts*>(data);
    // Told before the reload starts, so that the host has dropped the state of the old page when
    // the new one begins to load.
    if (parts->callbacks.page_gone) parts->callbacks.page_gone();
    // One reload brings the page back; a page that keeps crashing stays blank.
    if (!parts->reloaded_after_crash) {
        // Not reset after a successful load, so the window gets one reload in its whole life.
        parts->reloaded_after_crash = true;
        webkit_web_view_load_uri(view, parts->start_uri().c_str());
    }
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto* parts = static_cast<Parts*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The bridge posts strings; a value of another type is ignored, not converted.
    if (!jsc_value_is_string(value) || !parts->callbacks.message) return;
    char* text = jsc_value_to_string(value);
    // The address that the view shows goes along with the text, so that the receiver knows which
    // page is speaking.
    const char* uri = webkit_web_view_get_uri(parts->view);
    parts->callbacks.message(text ? text : "", uri ? uri : "");
    g_free(text);
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* parts = static_cast<Parts*>(data);
    // TRUE keeps the window open; FALSE lets GTK go on with its default, which destroys it.
    return parts->callbacks.close_requested && parts->callbacks.close_requested() ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data)
{
    auto* parts = static_cast<Parts*>(data);
    // The view goes with its window, so both fields are updated before the callback runs: whatever
    // it calls already finds the window gone, and run_async answers false instead of using a dead
    // view.
    parts->alive = false;
    parts->view = nullptr;
    if (parts->callbacks.destroyed) parts->callbacks.destroyed();
}

// WebDriver's end of session closes the view: close the window with it.
void on_view_close(WebKitWebView*, gpointer data)
{
    auto* parts = static_cast<Parts*>(data);
    // The view can also close while the window is already being destroyed; the flag prevents a
    // second destroy.
    if (parts->alive) gtk_widget_destroy(parts->window);
}

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data)
{
    // Hands the existing view to the session, so that the tests drive the program's own window.
    return static_cast<Parts*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "lumavell");
    webkit_application_info_set_version(info, 0, 3, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

void set_window_background(GtkWidget* window, const Rgba& colour)
{
    // Colours the window itself, which shows until the page has painted. The style context keeps
    // its own reference to the provider, so ours can go.
    GtkCssProvider* css = gtk_css_provider_new();
    std::string rule = "window { background-color: " + hex_colour(colour) + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(
        gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

void set_window_icon(GtkWindow* window, std::vector<std::uint8_t>& icon)
{
    // The pixels are read as rows of size * 4 bytes with four channels of 8 bits, so a buffer of
    // another length would be read past its end. Such an icon is skipped and the window keeps the
    // default one.
    if (icon.size() != std::size_t(window_icon_size * window_icon_size * 4)) return;
    // The pixbuf borrows the pixels without a copy, which is why the icon comes in by reference:
    // the vector in Parts has to outlive the pixbuf.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, window_icon_size,
        window_icon_size, window_icon_size * 4, nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
}

// Carries the callback through WebKit's asynchronous call; on_call_finished takes it back and
// frees it.
struct PendingCall {
    std::function<void(bool)> done;
};

void on_call_finished(GObject* view, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
    GError* error = nullptr;
    // Must be called to collect the result. It gives null and sets the error when the script
    // throws or the call fails.
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    bool ok = value != nullptr;
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    if (pending->done) pending->done(ok);
}

} // namespace

WebviewWindow::WebviewWindow(WebviewOptions options, WebviewCallbacks callbacks)
    : parts_(std::make_unique<Parts>())
{
    // Filled in first: the signal handlers get this object as their data, and config refers into
    // the options.
    parts_->options = std::move(options);
    parts_->callbacks = std::move(callbacks);
    Parts* parts = parts_.get();
    const WindowConfig& config = *parts->options.window;

    // An ephemeral context: the program keeps nothing of the web view's on disk.
    parts->context = webkit_web_context_new_ephemeral();
    // WebKit keeps the Parts pointer for later requests, and no destroy function is given, so the
    // object stays owned by the WebviewWindow.
    webkit_web_context_register_uri_scheme(parts->context, scheme, on_scheme_request, parts, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(parts->context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    if (parts->options.automation) {
        webkit_web_context_set_automation_allowed(parts->context, TRUE);
        g_signal_connect(parts->context, "automation-started", G_CALLBACK(on_automation_started), parts);
    }

    parts->content = webkit_user_content_manager_new();
    // Connected before the handler is registered, so that no message can slip in between. The part
    // after "::" must be the registered name, or the signal does not reach on_script_message.
    g_signal_connect(parts->content, ("script-message-received::" + std::string(message_handler)).c_str(),
        G_CALLBACK(on_script_message), parts);
    webkit_user_content_manager_register_script_message_handler(parts->content, message_handler);
    const std::string allowed = origin_prefix() + "*";
    const char* allow_list[] = { allowed.c_str(), nullptr };
    for (const std::string& source : parts->options.page_scripts) {
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(parts->content, script);
        webkit_user_script_unref(script);
    }

    WebKitSettings* settings = webkit_settings_new_with_settings("enable-developer-extras", config.devtools,
        "javascript-can-open-windows-automatically", FALSE, "allow-file-access-from-file-urls", FALSE,
        "allow-universal-access-from-file-urls", FALSE, "enable-back-forward-navigation-gestures", FALSE,
        "enable-write-console-messages-to-stdout", parts->options.console_to_stderr, nullptr);
    // Built through g_object_new because the context, the content manager and the automation flag
    // can be set only at construction.
    parts->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", parts->context, "user-content-manager", parts->content,
            "settings", settings, "is-controlled-by-automation", parts->options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    // GDK wants channels from 0 to 1, so 255 becomes 1.0 and 128 about 0.5.
    GdkRGBA background { config.background.red / 255.0, config.background.green / 255.0, config.background.blue / 255.0,
        config.background.alpha / 255.0 };
    webkit_web_view_set_background_color(parts->view, &background);
    g_signal_connect(parts->view, "decide-policy", G_CALLBACK(on_decide_policy), parts);
    g_signal_connect(parts->view, "create", G_CALLBACK(on_create), parts);
    g_signal_connect(parts->view, "load-changed", G_CALLBACK(on_load_changed), parts);
    g_signal_connect(parts->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), parts);
    if (parts->options.automation) g_signal_connect(parts->view, "close", G_CALLBACK(on_view_close), parts);

    parts->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(parts->window);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    GdkGeometry limits {};
    limits.min_width = config.min_width;
    limits.min_height = config.min_height;
    // GDK_HINT_MIN_SIZE makes GTK read only the two minimum fields, so the zeros in the others set
    // no limit.
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_accept_focus(window, config.focus);
    set_window_background(parts->window, config.background);
    set_window_icon(window, parts->options.icon);
    // The window takes ownership of the view, so the destructor releases the content manager and
    // the context but not the view.
    gtk_container_add(GTK_CONTAINER(parts->window), GTK_WIDGET(parts->view));
    g_signal_connect(parts->window, "delete-event", G_CALLBACK(on_delete_event), parts);
    g_signal_connect(parts->window, "destroy", G_CALLBACK(on_destroy), parts);
    parts->alive = true;
}

WebviewWindow::~WebviewWindow()
{
    // Destroyed while Parts still exists, because this runs on_destroy, which writes to it and
    // calls the destroyed callback. The context and the content manager are released afterwards,
    // as the view uses them.
    if (parts_->alive) gtk_widget_destroy(parts_->window);
    g_object_unref(parts_->content);
    g_object_unref(parts_->context);
}

void WebviewWindow::open()
{
    // Loading does not depend on this: the page of a window that starts hidden is loaded all the
    // same.
    if (parts_->options.window->visible) gtk_widget_show_all(parts_->window);
    webkit_web_view_load_uri(parts_->view, parts_->start_uri().c_str());
}

GtkWindow* WebviewWindow::window() const
{
    // Null once the window is destroyed, so callers do not get the stale pointer.
    return parts_->alive ? GTK_WINDOW(parts_->window) : nullptr;
}

bool WebviewWindow::alive() const
{
    return parts_->alive;
}

void WebviewWindow::show()
{
    if (parts_->alive) gtk_widget_show(parts_->window);
}

void WebviewWindow::present()
{
    if (!parts_->alive) return;
    // Null until the window has been realised, in which case the plain request below is used.
    GdkWindow* surface = gtk_widget_get_window(parts_->window);
    // Under X11 a request with the server's time passes the window manager's focus-stealing check.
    if (surface && GDK_IS_X11_WINDOW(surface))
        gtk_window_present_with_time(GTK_WINDOW(parts_->window), gdk_x11_get_server_time(surface));
    else
        gtk_window_present(GTK_WINDOW(parts_->window));
}

void WebviewWindow::destroy()
{
    if (parts_->alive) gtk_widget_destroy(parts_->window);
}

void WebviewWindow::deliver(const std::string& batch, std::function<void()> done)
{
    // The outcome is dropped: done runs even when the script failed, so the sender can go on to
    // the next batch.
    run_async(deliver_body, "b", batch, [done = std::move(done)](bool) {
        if (done) done();
    });
}

void WebviewWindow::run_async(
    const char* body, const char* argument, const std::string& value, std::function<void(bool)> done)
{
    // With the view gone, the callback runs right here, before this function returns. Callers must
    // have set their own state before the call.
    if (!parts_->view) {
        if (done) done(false);
        return;
    }
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    // The value must be valid UTF-8, as a GVariant string requires. It travels as an argument and
    // not as part of the script, so quotes and line breaks in it need no escaping.
    g_variant_dict_insert_value(&arguments, argument, g_variant_new_string(value.c_str()));
    // Owned here: the view takes a reference of its own only while it needs one, so the value
    // is freed once the call is on its way rather than kept for the program's lifetime.
    GVariant* packed = g_variant_ref_sink(g_variant_dict_end(&arguments));
    // Owned by the call from here on; on_call_finished frees it whether the script succeeds or
    // not.
    auto* pending = new PendingCall { std::move(done) };
    // The length -1 means that the body ends at its NUL, and the null world name runs it in the
    // page's main world, where it sees the page's own globals.
    webkit_web_view_call_async_javascript_function(
        parts_->view, body, -1, packed, nullptr, nullptr, nullptr, on_call_finished, pending);
    g_variant_unref(packed);
}

} // namespace lv::host::gtk
