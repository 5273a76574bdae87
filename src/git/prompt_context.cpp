/*
 * Opens the project's repository, takes a status snapshot and writes it as lines of text, followed
 * by a few commits read directly through libgit2. Branch names, paths and commit summaries pass
 * through prompt_value, which quotes control characters and hands its result to neutralised, so a
 * value can neither break its line nor end the surrounding section. A failed snapshot, or a commit
 * walk that cannot start, ends the whole summary with an error, while a folder without a
 * repository gives an empty optional.
 */
#include "git/prompt_context.hpp"

#include "git/libgit2_handles.hpp"
#include "git/repository.hpp"
#include "git/snapshot.hpp"
#include "util/try.hpp"
#include "util/utf8.hpp"

#include <cctype>
#include <cstdio>

namespace lv::git {

namespace {

constexpr std::string_view origin_head = "refs/remotes/origin/HEAD";
constexpr std::string_view origin_prefix = "refs/remotes/origin/";
// Must stay lower case: neutralised lowers only the repository's text before it compares.
constexpr std::string_view section_end = "</git";

bool local_branch_exists(git_repository* repository, const char* name)
{
    git_reference* raw = nullptr;
    if (git_branch_lookup(&raw, repository, name, GIT_BRANCH_LOCAL) != 0) return false;
    // The lookup hands over a reference that must be freed, even though only its existence matters
    // here.
    ReferenceHandle found(raw);
    return true;
}

// The target of origin's HEAD wins when it is symbolic and valid UTF-8. Otherwise a local "main"
// is preferred to a local "master"; with neither, the summary leaves the line out.
std::optional<std::string> main_branch(git_repository* repository)
{
    git_reference* raw = nullptr;
    if (git_reference_lookup(&raw, repository, std::string(origin_head).c_str()) == 0) {
        ReferenceHandle head(raw);
        const char* target = git_reference_symbolic_target(head.get());
        if (target && is_valid_utf8(target)) {
            std::string_view name(target);
            while (name.starts_with(origin_prefix))
                name.remove_prefix(origin_prefix.size());
            return std::string(name);
        }
    }
    for (const char* name : { "main", "master" })
        if (local_branch_exists(repository, name)) return std::string(name);
    return std::nullopt;
}

// A value the repository controls: "</git" cannot close the section early.
std::string neutralised(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view rest = text.substr(i);
        // The size test comes first so that the comparison cannot read past the end of the text.
        bool closes = rest.size() >= section_end.size()
            && std::equal(section_end.begin(), section_end.end(), rest.begin(),
                [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
        out.push_back(text[i]);
        // The backslash lands right after the "<", so "a</GIT>" becomes "a<\/GIT>".
        if (closes) out.push_back('\\');
    }
    return out;
}

// File names may hold line feeds and other control characters: such a value is written in double
// quotes with C escapes, as git quotes paths.
std::string prompt_value(std::string_view path)
{
    if (!has_control_character(path)) return neutralised(path);
    std::string out = "\"";
    std::size_t offset = 0;
    while (offset < path.size()) {
        std::size_t start = offset;
        // decode_scalar moves offset past the scalar, so the bytes from start to offset are the
        // scalar just read.
        char32_t c = decode_scalar(path, offset);
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (is_control_scalar(c)) {
                // Each byte gets three octal digits, so the byte 0x1B becomes \033. The cast keeps
                // bytes above 0x7F from being widened as negative numbers.
                for (std::size_t i = start; i < offset; ++i) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned char>(path[i]));
                    out += escape;
                }
            } else {
                out.append(path.substr(start, offset - start));
            }
        }
    }
    out += "\"";
    // Quoting leaves "<" and "/" as they are, so the quoted form needs this pass as well.
    return neutralised(out);
}

AppResult<void> append_recent_commits(std::string& text, git_repository* repository)
{
    git_revwalk* raw = nullptr;
    if (git_revwalk_new(&raw, repository) != 0) return std::unexpected(repository_read_error());
    RevwalkHandle walk(raw);
    if (git_revwalk_push_head(walk.get()) != 0) return std::unexpected(repository_read_error());
    // A step that yields no commit is still used up, so the loop always ends and may write fewer
    // lines than steps.
    for (std::size_t step = 0; step < prompt_commit_steps; ++step) {
        git_oid id;
        if (git_revwalk_next(&id, walk.get()) != 0) continue;
        git_commit* commit_raw = nullptr;
        if (git_commit_lookup(&commit_raw, repository, &id) != 0) continue;
        CommitHandle commit(commit_raw);
        const char* summary = git_commit_summary(commit.get());
        // A missing or badly encoded summary leaves a line with only the short commit id.
        std::string_view line = summary && is_valid_utf8(summary) ? summary : "";
        char hex[GIT_OID_HEXSZ + 1];
        git_oid_tostr(hex, sizeof hex, &id);
        text += std::string_view(hex, 7);
        text += ' ';
        // A summary is one line already; control characters other than line breaks may remain.
        text += prompt_value(line);
        text += '\n';
    }
    return {};
}

} // namespace

AppResult<std::optional<std::string>> git_prompt_context(const workspace::OpenProject& project)
{
    auto opened = TRY(open_project_repository(project.path));
    if (!opened) return std::optional<std::string>();
    git_repository* repository = opened->get();
    auto status = TRY(snapshot_of(repository, project.path));

    std::string text = "Current branch: " + prompt_value(status.branch) + "\n";
    if (auto main = main_branch(repository)) text += "Main branch: " + prompt_value(*main) + "\n";
    text += "Status:\n";
    if (status.changes.empty()) text += "(clean)\n";
    // With 45 changes, 40 are listed and the closing line says 5 more.
    std::size_t listed = std::min(status.changes.size(), prompt_change_lines);
    for (std::size_t i = 0; i < listed; ++i) {
        const auto& change = status.changes[i];
        // A file changed on both sides is shown with its staged label only.
        std::string label = change.staged ? *change.staged : change.unstaged ? *change.unstaged : "changed";
        text += label + ": " + prompt_value(change.path) + "\n";
    }
    if (status.changes.size() > prompt_change_lines)
        text += "\u2026and " + std::to_string(status.changes.size() - prompt_change_lines) + " more\n";
    // An unborn branch has no commit to start from; pushing HEAD would fail and take the whole
    // summary with it.
    if (status.head) {
        text += "Recent commits:\n";
        TRY_VOID(append_recent_commits(text, repository));
    }
    return std::optional<std::string>(std::move(text));
}

} // namespace lv::git
