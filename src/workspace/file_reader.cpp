/*
 * Turns a folder entry into editor text with a revision, refusing what is not a regular file of
 * UTF-8 text within the size limit. read_text_file gets the entry by walking a project path, while
 * reread_file looks a name up again in a folder that is already open. Both end in
 * read_resolved_file, so they apply the same checks.
 */
#include "workspace/file_reader.hpp"

#include "util/try.hpp"
#include "workspace/folder_access.hpp"
#include "workspace/text_checks.hpp"

namespace lv::workspace {

namespace {

using platform::NodeKind;

} // namespace

AppResult<FileContent> read_resolved_file(
    int parent, const std::string& name, const platform::NodeInfo& node, std::string_view path)
{
    if (node.kind != NodeKind::Regular) return std::unexpected(validation_error(regular_file_message));
    if (node.size > max_text_file_bytes) return std::unexpected(validation_error(file_too_large_message));

    auto file = platform::open_file_for_reading(parent, name);
    if (!file) return std::unexpected(io_failure(file.error()));
    // The entry may have been swapped between the lstat and the open, so the kind is checked again
    // on the open file itself.
    auto opened = platform::stat_open_file(file->get());
    if (!opened) return std::unexpected(io_failure(opened.error()));
    if (opened->kind != NodeKind::Regular) return std::unexpected(validation_error(regular_file_message));

    // Asks for one byte more than the limit: a file that grew after the size check then shows
    // itself, while one of exactly the limit passes.
    auto bytes = platform::read_at_most(file->get(), max_text_file_bytes + 1, opened->size);
    if (!bytes) return std::unexpected(io_failure(bytes.error()));
    if (bytes->size() > max_text_file_bytes) return std::unexpected(validation_error(file_too_large_message));

    // Taken from the raw bytes, before they are moved into the result.
    std::string revision = content_revision(*bytes);
    // UTF-8 first: a file with both faults reports that it is not text.
    if (!is_utf8_text(*bytes)) return std::unexpected(not_utf8_text_error());
    if (has_nul_byte(*bytes)) return std::unexpected(validation_error(binary_file_message));
    return FileContent { std::string(path), std::move(*bytes), std::move(revision), std::nullopt };
}

AppResult<FileContent> reread_file(int parent, const std::string& name, std::string_view path)
{
    auto node = platform::stat_entry(parent, name);
    if (!node) return std::unexpected(io_failure(node.error()));
    if (node->kind == NodeKind::Link) return std::unexpected(validation_error(editor_link_message));
    return read_resolved_file(parent, name, *node, path);
}

AppResult<FileContent> read_text_file(const OpenProject& project, std::string_view path)
{
    auto resolved = TRY(walk_project_path(project, path));
    return read_resolved_file(resolved.parent, resolved.name, resolved.node, path);
}

} // namespace lv::workspace
