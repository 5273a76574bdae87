/*
 * Produces the patch of one path, either HEAD's tree against the index or the index against the
 * working folder. diff_file checks the path, opens the repository, builds the libgit2 diff and
 * prints it into one buffer. The printer calls print_line for each piece, and append_diff_line
 * accepts pieces until one would pass the size ceiling, which ends the printing. A patch that is
 * not valid UTF-8 is refused, not repaired.
 */
#include "git/diff.hpp"

#include "git/git_checks.hpp"
#include "git/libgit2_handles.hpp"
#include "git/repository.hpp"
#include "util/try.hpp"
#include "util/utf8.hpp"

namespace lv::git {

namespace {

constexpr const char* non_utf8_diff_message = "This diff contains non-UTF-8 text. Review this file outside the app.";
// With pathspec matching disabled, a file named a*.txt selects only itself. The untracked flags
// let a new file show its content as added lines.
constexpr std::uint32_t diff_flags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS
    | GIT_DIFF_DISABLE_PATHSPEC_MATCH | GIT_DIFF_SHOW_UNTRACKED_CONTENT;
constexpr std::uint16_t context_lines = 3;

struct PrintTarget {
    std::string buffer;
    bool truncated = false;
};

int print_line(const git_diff_delta*, const git_diff_hunk*, const git_diff_line* line, void* payload)
{
    auto* target = static_cast<PrintTarget*>(payload);
    std::string_view content(line->content, line->content_len);
    // A non-zero return makes libgit2 stop printing and hand the value back from git_diff_print.
    return append_diff_line(target->buffer, target->truncated, line->origin, content) ? 0 : 1;
}

// HEAD's tree; empty on a branch without commits.
AppResult<TreeHandle> head_tree(git_repository* repository)
{
    git_reference* raw = nullptr;
    int code = git_repository_head(&raw, repository);
    // No commits yet is not a failure: libgit2 takes a null tree as an empty one, so a staged file
    // shows as added.
    if (code == GIT_EUNBORNBRANCH) return TreeHandle();
    if (code != 0) return std::unexpected(repository_read_error());
    ReferenceHandle head(raw);
    git_object* tree = nullptr;
    if (git_reference_peel(&tree, head.get(), GIT_OBJECT_TREE) != 0) return std::unexpected(repository_read_error());
    return TreeHandle(reinterpret_cast<git_tree*>(tree));
}

} // namespace

RecordJson to_json(const DiffText& diff)
{
    RecordJson out = RecordJson::object();
    out["text"] = diff.text;
    out["truncated"] = diff.truncated;
    return out;
}

bool append_diff_line(std::string& buffer, bool& truncated, char origin, std::string_view content)
{
    // These kinds arrive with their text complete, while content lines carry their sign separately
    // in origin, which costs one more byte.
    bool has_prefix = true;
    switch (origin) {
    case GIT_DIFF_LINE_FILE_HDR:
    case GIT_DIFF_LINE_HUNK_HDR:
    case GIT_DIFF_LINE_BINARY:
    case GIT_DIFF_LINE_CONTEXT_EOFNL:
    case GIT_DIFF_LINE_ADD_EOFNL:
    case GIT_DIFF_LINE_DEL_EOFNL:
        has_prefix = false;
        break;
    default:
        break;
    }
    std::size_t needed = content.size() + (has_prefix ? 1 : 0);
    // Reaching the ceiling exactly is allowed: with 262,140 bytes held, a context line of 3 bytes
    // needs 4 and fits, one of 4 does not.
    if (buffer.size() + needed > max_diff_bytes) {
        truncated = true;
        return false;
    }
    if (has_prefix) buffer.push_back(origin == '+' || origin == '-' ? origin : ' ');
    buffer.append(content);
    return true;
}

AppResult<DiffText> diff_file(const workspace::OpenProject& project, std::string_view path, DiffSide side)
{
    TRY_VOID(validate_git_path(project, path));
    auto opened = TRY(open_project_repository(project.path));
    if (!opened) return std::unexpected(not_a_repository_error());
    git_repository* repository = opened->get();

    git_diff_options options;
    git_diff_init_options(&options, GIT_DIFF_OPTIONS_VERSION);
    // libgit2 wants a mutable, zero-terminated string, which a string_view cannot promise; the
    // copy must live until the diff is built.
    std::string pathspec(path);
    char* pathspec_entry = pathspec.data();
    options.pathspec.strings = &pathspec_entry;
    options.pathspec.count = 1;
    options.context_lines = context_lines;
    // libgit2 treats a file above this size as binary, so its content is not printed.
    options.max_size = binary_threshold_bytes;
    options.flags = diff_flags;

    // HEAD is read for both sides, so a damaged HEAD fails either one.
    auto tree = TRY(head_tree(repository));
    git_diff* raw = nullptr;
    int code = side == DiffSide::Staged ? git_diff_tree_to_index(&raw, repository, tree.get(), nullptr, &options)
                                        : git_diff_index_to_workdir(&raw, repository, nullptr, &options);
    if (code != 0) return std::unexpected(repository_read_error());
    DiffHandle diff(raw);

    PrintTarget target;
    target.buffer.reserve(max_diff_bytes);
    code = git_diff_print(diff.get(), GIT_DIFF_FORMAT_PATCH, print_line, &target);
    // A stop at the ceiling comes back as the callback's own value; only other failures count.
    if (code != 0 && !target.truncated) return std::unexpected(repository_read_error());
    // Only whole pieces are dropped at the ceiling, so the cut itself cannot split a character and
    // fail this check.
    if (!is_valid_utf8(target.buffer)) return std::unexpected(AppError::validation(non_utf8_diff_message));
    return DiffText { std::move(target.buffer), target.truncated };
}

} // namespace lv::git
