/*
 * Each answer takes the responder out of the reply before calling it, so a second answer does
 * nothing and the destructor rejects only a call that is still unanswered.
 */
#include "host/command_call.hpp"

#include "util/app_error.hpp"

namespace lv::app {

Reply::~Reply()
{
    if (responder_) reject(AppError::state_unavailable().message());
}

void Reply::resolve(RecordJson value)
{
    if (auto responder = std::exchange(responder_, nullptr)) responder->resolve(std::move(value));
}

void Reply::resolve(JsonText json)
{
    if (auto responder = std::exchange(responder_, nullptr)) responder->resolve_text(std::move(json));
}

void Reply::reject(RecordJson error)
{
    if (auto responder = std::exchange(responder_, nullptr)) responder->reject(std::move(error));
}

} // namespace lv::app
