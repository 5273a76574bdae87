/*
 * Saves editor text by writing it to a temporary file in the target's folder and renaming that
 * over the target, so the name does not refer to a half-written file. The caller passes the
 * revision its edits started from, which is compared with the disk before the temporary file is
 * made and again just before the rename. If a step fails once the temporary file exists, the
 * target keeps its content, removal of the temporary file is attempted and the error is returned.
 * The folder is flushed only after a successful rename.
 */
#include "workspace/file_saver.hpp"

#include "util/try.hpp"
#include "util/uuid.hpp"
#include "workspace/file_reader.hpp"
#include "workspace/folder_access.hpp"
#include "workspace/text_checks.hpp"

#include <fcntl.h>

namespace lv::workspace {

namespace {

constexpr const char* bad_content_message = "Save UTF-8 text without null bytes, up to 1 MiB.";
constexpr const char* changed_message
    = "The file changed on disk. Your edits are still here. Copy them before reloading the file.";
constexpr const char* read_only_message
    = "This file is read-only. Change its permissions outside the app before saving.";
constexpr const char* no_file_name_message = "Choose a file to save.";
constexpr const char* changed_while_saving_message
    = "The file changed on disk while saving. Your edits are still here; copy them before reloading.";

// The temporary file is private until it takes the target's mode; then it becomes the target.
constexpr mode_t temp_file_mode = 0600;

bool is_read_only(int parent, const std::string& name, const platform::NodeInfo& node)
{
    // The mode bits catch a root caller, whom access(2) lets write anything.
    if ((node.mode & 0222) == 0) return true;
    auto writable = platform::may_write_entry(parent, name);
    // When the check itself fails, the file does not count as read-only and the save goes on.
    return writable && !*writable;
}

// Borrows the descriptor; the caller closes it. The target's information supplies owner, group and
// mode.
AppResult<void> write_temp_file(int temp, std::string_view content, const platform::NodeInfo& target)
{
    auto fail = [](std::error_code error) { return std::unexpected(io_failure(error)); };
    if (auto written = platform::write_all(temp, content); !written) return fail(written.error());
    // The new file keeps the target's owner (where we may set it) and permission bits.
    if (auto own = platform::stat_open_file(temp); own && (own->owner != target.owner || own->group != target.group))
        platform::try_set_owner(temp, target.owner, target.group);
    // Set after the owner, because a change of owner can clear the set-user-ID and set-group-ID
    // bits.
    if (auto mode = platform::set_mode(temp, target.mode); !mode) return fail(mode.error());
    // Comes before the rename, so that the target's name is not given to a file whose data could
    // still be lost in a crash.
    if (auto flushed = platform::flush_to_disk(temp); !flushed) return fail(flushed.error());
    return {};
}

AppResult<void> finish_save(int parent, const std::string& temp_name, const std::string& name, std::string_view path,
    std::string_view expected_revision)
{
    // Re-read through the same folder handle the rename uses, so the check and the rename concern
    // one and the same folder.
    auto current = TRY(reread_file(parent, name, path));
    if (current.revision != expected_revision) return std::unexpected(validation_error(changed_while_saving_message));
    if (auto renamed = platform::rename_in_folder(parent, temp_name, name); !renamed)
        return std::unexpected(io_failure(renamed.error()));
    return {};
}

// Durability of the rename itself; a failure changes nothing the user can act on.
void flush_folder(int parent)
{
    auto folder = platform::open_folder_for_listing(parent, "");
    if (folder) (void)platform::flush_to_disk(folder->get());
}

} // namespace

AppResult<FileContent> save_text_file_observed(const OpenProject& project, std::string_view path,
    std::string_view content, std::string_view expected_revision,
    const std::function<void(const std::string& temp_name)>& before_recheck)
{
    // The same three limits that read_resolved_file applies, so text accepted here can be opened
    // again. Content of exactly max_text_file_bytes passes.
    if (content.size() > max_text_file_bytes || has_nul_byte(content) || !is_utf8_text(content))
        return std::unexpected(validation_error(bad_content_message));

    auto resolved = TRY(walk_project_path(project, path));
    auto current = TRY(read_resolved_file(resolved.parent, resolved.name, resolved.node, path));
    // Stops before anything was created, so there is nothing to clean up.
    if (current.revision != expected_revision) return std::unexpected(validation_error(changed_message));

    // Looked up afresh, because the owner, group and mode found here are what the new file
    // receives.
    auto target = platform::stat_entry(resolved.parent, resolved.name);
    if (!target) return std::unexpected(io_failure(target.error()));
    // Renaming over a link would replace the link itself and leave the file it points to
    // unchanged.
    if (target->kind == platform::NodeKind::Link)
        return std::unexpected(io_failure(std::make_error_code(std::errc::too_many_symbolic_link_levels)));
    if (is_read_only(resolved.parent, resolved.name, *target))
        return std::unexpected(validation_error(read_only_message));

    const int parent = resolved.parent;
    if (resolved.name.empty()) return std::unexpected(validation_error(no_file_name_message));

    std::string temp_name = save_temp_prefix + new_uuid() + save_temp_suffix;
    auto temp = platform::create_new_file(parent, temp_name, temp_file_mode);
    if (!temp) return std::unexpected(io_failure(temp.error()));

    // Run at once as a lambda, so that an early return from the macros ends only these steps and
    // each failure reaches the one cleanup below.
    auto saved = [&]() -> AppResult<void> {
        TRY_VOID(write_temp_file(temp->get(), content, *target));
        temp->reset();
        // Runs when the temporary file is complete and the target still untouched; a change of the
        // target's content made here is found by finish_save.
        if (before_recheck) before_recheck(temp_name);
        return finish_save(parent, temp_name, resolved.name, path, expected_revision);
    }();
    if (!saved) {
        // The file is still open if writing it failed, and already closed if a later step did.
        temp->reset();
        (void)platform::remove_file(parent, temp_name);
        return std::unexpected(saved.error());
    }
    flush_folder(parent);
    // The revision is computed from the content just as a read computes it from the file's bytes,
    // so the caller can pass it as the expected revision of the next save.
    return FileContent { std::string(path), std::string(content), content_revision(content), std::nullopt };
}

AppResult<FileContent> save_text_file(
    const OpenProject& project, std::string_view path, std::string_view content, std::string_view expected_revision)
{
    return save_text_file_observed(project, path, content, expected_revision, nullptr);
}

} // namespace lv::workspace
