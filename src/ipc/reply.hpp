#pragma once
// Bodies of the reply commands: send_message, stopping replies and answering permission questions.

#include "agent/permission_types.hpp"
#include "db/message_record.hpp"
#include "host/app_handle.hpp"
#include "host/channel.hpp"
#include "provider/gateway/model_provider.hpp"
#include "util/app_error.hpp"

#include <memory>
#include <string_view>

namespace lv {
struct AppState;
}

namespace lv::ipc {

inline constexpr std::string_view unavailable_model_text
    = "Choose an available model. Refresh the models in Settings if needed.";
inline constexpr std::string_view project_folder_missing_text
    = "This chat's project folder is missing. Move the chat to another project or restore the folder.";

struct SendMessageArgs {
    std::string conversation_id;
    std::string text;
    std::string model;
    std::shared_ptr<host::Channel> on_event;
};

// Checks that the reply may start, registers it, runs it to its end and answers its final assistant row.
// The provider is the gateway client in the program; tests hand in their own.
AppResult<db::Message> send_message(
    AppState& state, host::AppHandle& app, const provider::ModelProvider& provider, SendMessageArgs args);

// Only fire stop tokens; the replies end themselves.
AppResult<void> cancel_response(AppState& state, std::string_view conversation_id);
AppResult<void> cancel_all_responses(AppState& state);

AppResult<void> answer_permission(AppState& state, std::string_view id, agent::PermissionDecision decision);

} // namespace lv::ipc
