/*
 * Takes the process from its first step to its exit. `run` takes the gateway token, builds the
 * generated context, writes the updater's settings into it and hands it to the builder together
 * with the plugins and the callbacks defined here. `setup_app` registers the state that
 * `answer_call` and `on_run_event` later look up, and both of them cope with its absence. Failures
 * that leave nothing to run end in `stop`.
 */
#include "app/startup.hpp"

#include "app/app_setup.hpp"
#include "app/dispatcher.hpp"
#include "host/embedded_assets.hpp"
#include "host/updater.hpp"
#include "platform/credential.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <pthread.h>

namespace lv::app {

namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;
constexpr int panic_status = 101;

// Ends the process at once with the message on stderr. `_Exit` runs no destructors or exit
// handlers and need not flush streams, hence the explicit flush before it.
[[noreturn]] void stop(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(panic_status);
}

// Shared between `build_context` and its thread without a lock: the thread alone touches it until
// it has been joined, and only then is the result read.
struct ContextJob {
    host::AssetTable assets;
    std::optional<host::GeneratedContext> context;
    bool failed = false;
};

void* context_creation_thread(void* data)
{
    auto* job = static_cast<ContextJob*>(data);
    // An exception must not leave a thread's start function, as that would end the process without
    // the message below. It is kept as a flag that is checked after the join.
    try {
        job->context = host::build_generated_context(std::move(job->assets));
    } catch (...) {
        job->failed = true;
    }
    return nullptr;
}

// Builds the generated context on a thread of its own with an 8 MiB stack while this one waits.
host::GeneratedContext build_context()
{
    ContextJob job { host::embedded_asset_table(), std::nullopt, false };
    pthread_attr_t attributes;
    pthread_t thread;
    // The conditions run in order and stop at the first failure, so the thread is created only
    // with the larger stack set.
    if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, context_stack_bytes) != 0
        || pthread_create(&thread, &attributes, context_creation_thread, &job) != 0)
        stop("unable to create thread with 8MiB stack");
    pthread_attr_destroy(&attributes);
    // The job lives on this function's stack, so the thread has to be finished before this
    // function returns or reads the result.
    if (pthread_join(thread, nullptr) != 0) stop("threads should not terminate unexpectedly");
    if (job.failed || !job.context) stop("the generated context failed during creation");
    return std::move(*job.context);
}

} // namespace

void answer_call(host::Application& app, CommandCall call)
{
    // Both are copied before the call is moved away, since they are still needed when
    // `handle_invoke` returns false. It does so before making a `Reply`, so rejecting here does
    // not answer a second time.
    auto responder = call.responder;
    std::string name = call.name;
    AppState* state = app.state<AppState>();
    if (!state) {
        responder->reject("state not managed for field `state` on command `" + name
            + "`. You must call `.manage()` before using this command");
        return;
    }
    if (!handle_invoke(app.handle(), *state, std::move(call))) responder->reject(command_not_found(name));
}

RecordJson updater_settings(const std::string& update_host, const std::string& pubkey)
{
    RecordJson settings = RecordJson::object();
    settings["endpoints"] = RecordJson::array();
    // With an empty host the list stays an empty array; the key itself is still written.
    if (!update_host.empty())
        settings["endpoints"].push_back("https://" + update_host + std::string(host::update_path));
    settings["pubkey"] = pubkey;
    return settings;
}

std::expected<void, std::string> setup_app(host::Application& app)
{
    auto state = build_app_state();
    if (!state) return std::unexpected(state.error());
    app.manage(std::move(*state));
    return {};
}

void focus_main_window(host::Application& app, const std::vector<std::string>&, const std::string&)
{
    host::WindowHandle* window = app.window("main");
    if (!window) return;
    (void)window->show();
    (void)window->set_focus();
}

void on_run_event(host::Application& app, host::RunEvent event)
{
    if (event != host::RunEvent::Exit) return;
    // There is no state if the program exits before `setup_app` has succeeded, and then there is
    // no work to end.
    if (AppState* state = app.state<AppState>()) end_work_at_exit(*state);
}

void run()
{
    // First, while no other thread runs and before any program is started.
    platform::take_gateway_token_at_start();
    host::GeneratedContext context = build_context();
    // The entry has to be there already, since it is replaced and not added. This must happen
    // before the context is moved into `build` below.
    auto updater = context.config.plugins.find("updater");
    if (updater == context.config.plugins.end()) stop("the configuration has no updater entry");
    *updater = updater_settings(host::compiled_update_host(), host::compiled_updater_pubkey());

    host::Builder builder;
    builder.plugin(host::LinkOpenerPlugin { .page_script = true })
        .plugin(host::DialogPlugin {})
        .plugin(host::UpdaterPlugin {})
        .plugin(host::SingleInstancePlugin { .on_second_launch = focus_main_window })
        .setup(setup_app)
        .invoke_handler(answer_call);
    auto app = builder.build(std::move(context));
    if (!app) stop("Lumavell could not start: " + app.error());
    (*app)->run(on_run_event);
    std::_Exit(0); // run never returns
}

} // namespace lv::app
