#pragma once
// What command bodies may ask of the host: global events and native dialogs.

#include "util/event_sink.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lv::host {

struct FolderDialog {
    std::string title;
    std::string window = "main"; // the parent window's label
};

struct FileDialog {
    std::string title;
    std::string window = "main";
    std::string filter_name; // e.g. "Skill file"
    std::vector<std::string> extensions; // without the dot, e.g. "md"
    bool multiple = false;
};

class AppHandle : public EventSink {
public:
    // Native dialogs. Called from a pool thread, never the main thread: the dialog runs on the
    // main thread while the caller waits. nullopt when the user cancels.
    virtual std::optional<std::filesystem::path> pick_folder(const FolderDialog& dialog) = 0;
    virtual std::optional<std::vector<std::filesystem::path>> pick_files(const FileDialog& dialog) = 0;
};

} // namespace lv::host
