#pragma once
// The user's home folder.

#include <filesystem>
#include <optional>

namespace lv::platform {

// $HOME when it is an absolute path, else the password database's entry; nullopt when neither names one.
std::optional<std::filesystem::path> home_folder();

// The program's own folder in the home folder, where the store and the instance lock live.
std::optional<std::filesystem::path> data_folder();

} // namespace lv::platform
