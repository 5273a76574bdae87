/*
 * Splits relative project paths into components, refusing unsuitable text with one shared message,
 * and joins folder and entry names again. It works on text alone and never looks at the disk.
 */
#include "workspace/project_paths.hpp"

#include "util/utf8.hpp"
#include "workspace/open_project.hpp"

namespace lv::workspace {

AppResult<std::vector<std::string>> project_path_components(std::string_view path)
{
    auto refuse = [] { return std::unexpected(AppError::validation(path_outside_project_message)); };
    if (path.size() > max_project_path_bytes) return refuse();
    // Refused anywhere in the path, so "C:/x" fails, and so does a plain name such as "a:b".
    if (path.find_first_of("\\:") != std::string_view::npos) return refuse();
    if (!is_valid_utf8(path) || has_control_character(path)) return refuse();
    // A leading "/" is a root, "//server/share" included.
    if (path.starts_with('/')) return refuse();

    std::vector<std::string> components;
    bool first = true;
    // `first` lets "" enter the loop once; its empty part adds nothing and the result is an empty
    // list.
    while (!path.empty() || first) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        // Refused at any depth, even in "a/../b", which would stay inside the project.
        if (part == "..") return refuse();
        if (part == ".") {
            if (first) return refuse();
        } else if (!part.empty()) {
            components.emplace_back(part);
        }
        first = false;
        if (slash == std::string_view::npos) break;
    }
    return components;
}

std::string join_project_path(std::string_view folder, std::string_view name)
{
    // Adding the slash here would give "/name", which project_path_components refuses.
    if (folder.empty()) return std::string(name);
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder).push_back('/');
    path.append(name);
    return path;
}

AppResult<void> validate_project_path(std::string_view path)
{
    auto components = project_path_components(path);
    if (!components) return std::unexpected(components.error());
    return {};
}

} // namespace lv::workspace
