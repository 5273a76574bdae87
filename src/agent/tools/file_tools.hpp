#pragma once
// The five file tools, run on a blocking-pool thread: read, list, find, search, and writing a change.

#include "agent/tools/prepared_call.hpp"
#include "workspace/open_project.hpp"

#include <string>
#include <string_view>

namespace lv::agent::tools {

inline constexpr std::size_t max_listing_bytes = 30000;
inline constexpr std::size_t max_tool_results = 200;

// Every outcome as a ToolOutput; never given a RunCommand.
ToolOutput run_file_tool(const PreparedToolCall& call, const workspace::OpenProject& project);

ToolOutput read_file_tool(const ReadFile& call, const workspace::OpenProject& project);
ToolOutput list_files_tool(const ListFiles& call, const workspace::OpenProject& project);
ToolOutput find_files_tool(const FindFiles& call, const workspace::OpenProject& project);
ToolOutput search_files_tool(const SearchFiles& call, const workspace::OpenProject& project);
ToolOutput file_change_tool(const FileChange& call, const workspace::OpenProject& project);

// Over 30,000 bytes: cut at the last character boundary within them, then "\n[Output shortened.]".
std::string shorten_tool_output(std::string text);

} // namespace lv::agent::tools
