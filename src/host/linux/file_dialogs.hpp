#pragma once
// Native folder and file dialogs: they run on the main thread while the calling pool thread waits.

#include "host/app_handle.hpp"

#include <filesystem>
#include <optional>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace lv::host::gtk {

// From a pool thread only; on the main thread they would wait on themselves and answer none.
// A picked item that is no local file answers as its address.
std::optional<std::filesystem::path> pick_folder(GtkWindow* parent, const FolderDialog& dialog);
std::optional<std::vector<std::filesystem::path>> pick_files(GtkWindow* parent, const FileDialog& dialog);

} // namespace lv::host::gtk
