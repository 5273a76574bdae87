#pragma once
// Our webview application layer as start-up sees it: plugins, the start-up hook, the command
// handler, managed state, windows and the event loop. The platform's host implements build().

#include "host/app_context.hpp"
#include "host/app_handle.hpp"
#include "host/command_call.hpp"

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

namespace lv::host {

enum class RunEvent {
    Ready, // the loop runs and the start-up hook succeeded
    Exit, // the window is gone and the loop ended; the process ends next
};

class WindowHandle {
public:
    virtual ~WindowHandle() = default;
    virtual bool show() = 0;
    virtual bool set_focus() = 0;
};

class Application {
public:
    virtual ~Application() = default;

    virtual AppHandle& handle() = 0;
    // nullptr when no window has that label.
    virtual WindowHandle* window(std::string_view label) = 0;

    // Registers the one managed state of type T. False when one was already registered: that one
    // stays and `state` is dropped.
    template <class T> bool manage(std::unique_ptr<T> state)
    {
        auto [slot, inserted] = states_.try_emplace(std::type_index(typeid(T)));
        if (inserted) slot->second = std::shared_ptr<void>(std::move(state));
        return inserted;
    }
    // The managed state of type T; nullptr before it is registered.
    template <class T> T* state() const
    {
        auto found = states_.find(std::type_index(typeid(T)));
        return found == states_.end() ? nullptr : static_cast<T*>(found->second.get());
    }

private:
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

using SetupHook = std::function<std::expected<void, std::string>(Application&)>;
// Every page call that is not a framework command. The handler answers through the call's
// responder, at once or later.
using InvokeHandler = std::function<void(Application&, app::CommandCall)>;
using SecondLaunchHandler = std::function<void(Application&, std::vector<std::string>, std::string)>;
using RunEventHandler = std::function<void(Application&, RunEvent)>;

struct LinkOpenerPlugin {
    bool page_script = true; // hand new-window and modified clicks on http(s) links to the browser
};
struct DialogPlugin { };
struct UpdaterPlugin { };
struct SingleInstancePlugin {
    SecondLaunchHandler on_second_launch;
};
using Plugin = std::variant<LinkOpenerPlugin, DialogPlugin, UpdaterPlugin, SingleInstancePlugin>;

class RunningApplication : public Application {
public:
    // Runs the start-up hook, opens the windows and runs the event loop; never returns.
    [[noreturn]] virtual void run(RunEventHandler on_event) = 0;
};

class Builder {
public:
    Builder& plugin(Plugin plugin)
    {
        plugins_.push_back(std::move(plugin));
        return *this;
    }
    Builder& setup(SetupHook hook)
    {
        setup_ = std::move(hook);
        return *this;
    }
    Builder& invoke_handler(InvokeHandler handler)
    {
        invoke_ = std::move(handler);
        return *this;
    }

    // Builds the application from the context. When another instance runs, the single-instance
    // plugin hands it this launch and ends the process here, before any window or hook.
    std::expected<std::unique_ptr<RunningApplication>, std::string> build(GeneratedContext context);

private:
    std::vector<Plugin> plugins_;
    SetupHook setup_;
    InvokeHandler invoke_;
};

} // namespace lv::host
