#pragma once
// Reading a project file as editor text, after its path was walked.

#include "platform/folder_handle.hpp"
#include "util/app_error.hpp"
#include "workspace/open_project.hpp"

#include <string>
#include <string_view>

namespace lv::workspace {

inline constexpr const char* regular_file_message = "Choose a regular text file.";
inline constexpr const char* file_too_large_message = "This file is larger than the editor's 1 MiB limit.";
inline constexpr const char* binary_file_message = "This appears to be a binary file and cannot be edited here.";

// Reads the entry `name` of the folder `parent`, whose lstat is `node`. Anything but a regular
// file is refused before it is opened, so a FIFO or a device never blocks the caller.
AppResult<FileContent> read_resolved_file(
    int parent, const std::string& name, const platform::NodeInfo& node, std::string_view path);

// The same after a fresh lstat of the entry; a link found there now is refused as a link.
AppResult<FileContent> reread_file(int parent, const std::string& name, std::string_view path);

} // namespace lv::workspace
