#pragma once
// The save protocol's seam: save_text_file with a hook between writing the temporary file and the
// re-check before the rename, so tests can change the file at that moment.

#include "workspace/open_project.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace lv::workspace {

inline constexpr const char* save_temp_prefix = ".lumavell-save-";
inline constexpr const char* save_temp_suffix = ".tmp";

// `before_recheck` gets the temporary file's name; it runs once the file is written and closed.
AppResult<FileContent> save_text_file_observed(const OpenProject& project, std::string_view path,
    std::string_view content, std::string_view expected_revision,
    const std::function<void(const std::string& temp_name)>& before_recheck);

} // namespace lv::workspace
