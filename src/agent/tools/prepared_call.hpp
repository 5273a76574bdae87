#pragma once
// A tool call checked and completed for execution, and the result of executing one.

#include "util/app_error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace lv::agent::tools {

struct ReadFile {
    std::string path; // normalised
    std::uint64_t offset = 1; // first line, from 1
    std::uint64_t limit = 2000; // 1 to 2000 lines
    bool operator==(const ReadFile&) const = default;
};

struct ListFiles {
    std::string path; // normalised; "" is the project folder
    bool operator==(const ListFiles&) const = default;
};

struct FindFiles {
    std::string pattern; // the glob exactly as sent
    bool operator==(const FindFiles&) const = default;
};

struct SearchFiles {
    std::string pattern; // the expression exactly as sent
    std::string path; // normalised; "" is the whole project
    std::optional<std::string> glob; // exactly as sent
    bool ignore_case = false;
    bool operator==(const SearchFiles&) const = default;
};

// edit_file and write_file.
struct FileChange {
    std::string path; // normalised, and accepted by the project path rules
    std::string new_content; // the whole new text of the file
    std::string diff; // what the user reviews; not used to write
    std::optional<std::string> base_revision; // the revision read at preparation; none for a new file
    bool operator==(const FileChange&) const = default;
};

struct RunCommand {
    std::string command; // trimmed, 1 to 16,384 bytes
    std::uint64_t timeout_seconds = 120; // 1 to 600
    bool operator==(const RunCommand&) const = default;
};

using PreparedToolCall = std::variant<ReadFile, ListFiles, FindFiles, SearchFiles, FileChange, RunCommand>;

// What one executed call gives the model, failures included; stored as a "tool_result" block.
struct ToolOutput {
    bool is_error = false;
    std::string content;
    bool operator==(const ToolOutput&) const = default;
};

inline ToolOutput tool_success(std::string content)
{
    return { false, std::move(content) };
}

inline ToolOutput tool_error(std::string content)
{
    return { true, std::move(content) };
}

// The result of a tool whose work failed: the error's message.
inline ToolOutput tool_error(const AppError& error)
{
    return tool_error(error.message());
}

} // namespace lv::agent::tools
