#pragma once
// One command call as the host delivers it, and the one-shot answer to it.

#include "host/channel.hpp"
#include "util/app_error.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lv::app {

// The host's means of answering a call. Called at most once, from any thread.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(RecordJson value) = 0;
    // An answer already written as JSON text. Read back into a value unless the responder
    // overrides it to pass the text on as it is. Defined here: the host implements responders
    // without linking the dispatcher.
    virtual void resolve_text(JsonText json)
    {
        RecordJson value = RecordJson::parse(json.text, nullptr, false);
        if (value.is_discarded())
            reject(AppError::state_unavailable().message());
        else
            resolve(std::move(value));
    }
    virtual void reject(RecordJson error) = 0;
};

struct CommandCall {
    std::string name;
    Json args = Json::object();
    std::shared_ptr<Responder> responder;
    std::string window = "main"; // the label of the calling window
    // Resolves a channel reference {"$channel": n} of this call's page; null when unknown.
    std::function<std::shared_ptr<host::Channel>(std::uint64_t)> open_channel;
};

// Answers a call exactly once. A reply dropped without an answer (a body that failed
// unexpectedly) answers with the StateUnavailable message.
class Reply {
public:
    explicit Reply(std::shared_ptr<Responder> responder)
        : responder_(std::move(responder))
    {
    }
    Reply(Reply&& other) noexcept
        : responder_(std::move(other.responder_))
    {
    }
    Reply(const Reply&) = delete;
    ~Reply();

    void resolve(RecordJson value);
    void resolve(JsonText json);
    void reject(RecordJson error);

private:
    std::shared_ptr<Responder> responder_;
};

} // namespace lv::app
