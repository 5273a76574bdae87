#pragma once
// Where the ignore rules outside the walked folders come from: a repository's exclude file and
// the user's global excludes file.

#include <optional>
#include <string>

namespace lv::agent::tools {

// The exclude file of the repository whose work tree is `work_tree` (an absolute folder holding
// ".git"): ".git/info/exclude", or for a ".git" file the exclude file of the common folder it leads to.
std::optional<std::string> repository_exclude_file(const std::string& work_tree);

// The global excludes file: core.excludesFile of the user's git configuration (and of the
// repository at `work_tree`, when given), else $XDG_CONFIG_HOME/git/ignore or ~/.config/git/ignore.
std::optional<std::string> global_excludes_file(const std::optional<std::string>& work_tree);

// A file's content when it is a regular file of at most `limit` bytes; a link at the end is
// followed only with `follow_link`. Never blocks on a FIFO.
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit, bool follow_link);

} // namespace lv::agent::tools
