/*
 * Builds the unified diff of a file change with libgit2 and refuses one that is too large. libgit2
 * compares the two buffers and yields hunks and lines; the text around them, from the file header
 * to the range markers, is written here. The size limit applies to the finished diff, so a small
 * edit to a large file passes.
 */
#include "agent/tools/change_diff.hpp"

#include "git/libgit2_handles.hpp"

#include <cstdio>

namespace lv::agent::tools {

namespace {

constexpr int context_lines = 3;

using PatchHandle = git::Libgit2Handle<git_patch, git_patch_free>;

// "start,count" with ",count" left out when the count is 1, as GNU diff writes ranges.
std::string range(std::size_t start, std::size_t count)
{
    // Large enough for two 20-digit numbers, the comma and the terminator, 42 bytes in all.
    char text[48];
    // Start 7 with count 1 gives "7", with count 3 "7,3"; an empty side keeps its count, as in
    // "0,0".
    if (count == 1)
        std::snprintf(text, sizeof text, "%zu", start);
    else
        std::snprintf(text, sizeof text, "%zu,%zu", start, count);
    return text;
}

} // namespace

std::string unified_diff(std::string_view relative_path, std::string_view old_text, std::string_view new_text)
{
    if (old_text == new_text) return {};
    git::ensure_libgit2();
    git_diff_options options;
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    // With three lines of context, changes four unchanged lines apart share a hunk because their
    // contexts overlap, while changes ten lines apart get separate hunks.
    options.context_lines = context_lines;
    options.interhunk_lines = 0;
    // Without it, content holding a NUL byte counts as binary and yields no hunk at all.
    options.flags = GIT_DIFF_FORCE_TEXT;

    git_patch* raw = nullptr;
    // No file names are passed, since the header is written below from relative_path. The patch
    // refers to these buffers without copying them, so both texts must outlive it.
    if (git_patch_from_buffers(
            &raw, old_text.data(), old_text.size(), nullptr, new_text.data(), new_text.size(), nullptr, &options)
        != 0)
        return {};
    // From here the handle owns the patch and frees it on every way out.
    PatchHandle patch(raw);

    std::string out;
    std::size_t hunks = git_patch_num_hunks(patch.get());
    if (hunks == 0) return {};
    std::string path(relative_path);
    out += "--- " + path + "\n+++ " + path + "\n";
    for (std::size_t h = 0; h < hunks; ++h) {
        const git_diff_hunk* hunk = nullptr;
        std::size_t lines = 0;
        if (git_patch_get_hunk(&hunk, &lines, patch.get(), h) != 0) break;
        out += "@@ -" + range(static_cast<std::size_t>(hunk->old_start), static_cast<std::size_t>(hunk->old_lines))
            + " +" + range(static_cast<std::size_t>(hunk->new_start), static_cast<std::size_t>(hunk->new_lines))
            + " @@\n";
        for (std::size_t l = 0; l < lines; ++l) {
            const git_diff_line* line = nullptr;
            if (git_patch_get_line_in_hunk(&line, patch.get(), h, l) != 0) break;
            // The content is not NUL-terminated, so its length must be used. It carries the line's
            // own line feed, if there was one, which is why none is added below.
            std::string_view content(line->content, line->content_len);
            switch (line->origin) {
            case GIT_DIFF_LINE_CONTEXT:
            case GIT_DIFF_LINE_ADDITION:
            case GIT_DIFF_LINE_DELETION:
                // For these three cases the origin value is itself the diff prefix: a space, '+'
                // or '-'. The end-of-file origins below are other characters and must not be
                // written out.
                out += static_cast<char>(line->origin);
                out += content;
                break;
            case GIT_DIFF_LINE_CONTEXT_EOFNL:
            case GIT_DIFF_LINE_ADD_EOFNL:
            case GIT_DIFF_LINE_DEL_EOFNL:
                // The line before ended without a line feed.
                out += "\n\\ No newline at end of file\n";
                break;
            default:
                break;
            }
        }
    }
    return out;
}

std::expected<std::string, std::string> build_change_diff(
    std::string_view relative_path, std::string_view old_text, std::string_view new_text)
{
    std::string diff = unified_diff(relative_path, old_text, new_text);
    // The size in the message is rounded down to whole KiB: 70000 bytes of diff are reported as
    // 68.
    if (diff.size() > max_change_diff_bytes)
        return std::unexpected("This change is too large to review in one step (" + std::to_string(diff.size() / 1024)
            + " KiB of diff). Make it in smaller edits of up to 64 KiB each.");
    return diff;
}

} // namespace lv::agent::tools
