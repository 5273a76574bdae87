#pragma once
// TerminalEvent: the messages a terminal sends on the channel of the call that opened it.

#include "util/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lv::terminal {

// {"type": "output", "data": text}, which the reader streams as text pieces of this type and key.
inline constexpr std::string_view output_type = "output";
inline constexpr std::string_view output_key = "data";
RecordJson output_event(std::string data);

// {"type": "exit", "code": the exit code, or null when waiting for the shell failed}
RecordJson exit_event(std::optional<std::uint32_t> code);

} // namespace lv::terminal
