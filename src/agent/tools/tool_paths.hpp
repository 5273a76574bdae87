#pragma once
// Path and text rules of tool calls: normalising the model's paths, hidden characters, the .git guard.

#include <optional>
#include <string>
#include <string_view>

namespace lv::agent::tools {

// The model's path as a project-relative path with "/" separators; "" is the project folder.
// An absolute path inside the project loses the project's prefix; a leading "/" is taken as
// relative to the project. Never fails: what is left is checked by the project path rules.
std::string normalize_tool_path(std::string_view project_path, std::string_view tool_path);

// The message for the first hidden character of `text` (bidirectional controls, zero-width
// characters, the byte-order mark), naming it by `label`; none when there is no such character.
std::optional<std::string> reject_invisible_characters(std::string_view text, std::string_view label);

// As reject_invisible_characters, and U+0000 too: what runs or is written must be exactly what
// the user was shown.
std::optional<std::string> reject_hidden_or_nul_characters(std::string_view text, std::string_view label);

inline constexpr std::string_view git_folder_message
    = "Changing files inside .git is not allowed. Use run_command with git instead.";

// The .git message when the normalised path leads into the repository's .git folder: a ".git"
// piece in any letter case, or a link whose target resolves into it.
std::optional<std::string> guard_git_directory(std::string_view project_path, std::string_view relative_path);

// "\r\n" anywhere in the text.
bool uses_crlf(std::string_view text);

// Every "\r\n" becomes "\n", then with `crlf` every "\n" becomes "\r\n"; a lone "\r" stays.
std::string match_line_endings(std::string_view text, bool crlf);

// A walked entry's path from its components, as text: invalid UTF-8 becomes U+FFFD.
std::string relative_path_text(std::string_view raw_relative_path);

} // namespace lv::agent::tools
