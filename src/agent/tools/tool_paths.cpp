/*
 * Turns the path named by a tool call into project-relative text and screens paths and text for
 * characters the user could not see. normalize_tool_path produces slash-separated text, and
 * guard_git_directory relies on that form because it splits on "/" alone. The guard looks at the
 * text first and then at what the path resolves to on disk. Both reject functions go through one
 * scanner, and the rest deals with line endings and UTF-8. Nothing here keeps state between calls.
 */
#include "agent/tools/tool_paths.hpp"

#include "util/utf8.hpp"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace lv::agent::tools {

namespace {

// Folds only A to Z, so bytes of non-ASCII letters must match exactly and equal sizes are a
// precondition for equality.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string with_forward_slashes(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

bool is_invisible(char32_t scalar)
{
    return (scalar >= 0x200B && scalar <= 0x200F) || (scalar >= 0x202A && scalar <= 0x202E)
        || (scalar >= 0x2066 && scalar <= 0x2069) || scalar == 0xFEFF;
}

std::optional<std::string> first_hidden(std::string_view text, std::string_view label, bool nul_too)
{
    for (std::size_t offset = 0; offset < text.size();) {
        // The loop has no step of its own: decode_scalar moves offset forward past the scalar it
        // read.
        char32_t scalar = decode_scalar(text, offset);
        if (is_invisible(scalar) || (nul_too && scalar == 0)) {
            char code[16];
            // Four digits are enough, since the highest scalar that gets here is U+FEFF; a NUL
            // prints as U+0000.
            std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(scalar));
            return "The " + std::string(label) + " contains the invisible character U+" + code
                + ". Write it without hidden characters.";
        }
    }
    return std::nullopt;
}

// True when `inner` equals `outer` or lies below it, compared component by component.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer)
{
    auto a = inner.begin();
    // Comparing components rather than characters keeps "/p/.github" outside "/p/.git", while
    // "/p/.git/hooks" is inside.
    for (auto b = outer.begin(); b != outer.end(); ++b, ++a) {
        if (b->empty()) continue; // a trailing separator
        if (a == inner.end() || *a != *b) return false;
    }
    return true;
}

} // namespace

std::string normalize_tool_path(std::string_view project_path, std::string_view tool_path)
{
    std::string path = with_forward_slashes(trim_unicode(tool_path));
    std::string prefix = with_forward_slashes(project_path);
    // The boundary test below expects a prefix without a trailing slash. A project path of "/"
    // becomes empty here and then strips nothing.
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    // With project "/work/app", the path "/Work/App/src/a.c" loses 9 characters and ends up as
    // "src/a.c". "/work/apple/x" keeps its text here, because the character after the prefix is
    // "l" and not "/".
    if (!prefix.empty() && path.size() >= prefix.size()
        && ascii_equal_ignoring_case(std::string_view(path).substr(0, prefix.size()), prefix)
        && (path.size() == prefix.size() || path[prefix.size()] == '/'))
        path.erase(0, prefix.size());
    std::size_t slashes = path.find_first_not_of('/');
    path.erase(0, slashes == std::string::npos ? path.size() : slashes);
    while (path.starts_with("./"))
        path.erase(0, 2);
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    // "." and "/." both arrive here as ".", and both mean the project folder. Pieces such as ".."
    // are left in place.
    if (path == ".") path.clear();
    return path;
}

std::optional<std::string> reject_invisible_characters(std::string_view text, std::string_view label)
{
    return first_hidden(text, label, false);
}

std::optional<std::string> reject_hidden_or_nul_characters(std::string_view text, std::string_view label)
{
    return first_hidden(text, label, true);
}

std::optional<std::string> guard_git_directory(std::string_view project_path, std::string_view relative_path)
{
    namespace fs = std::filesystem;
    std::string_view rest = relative_path;
    while (true) {
        auto slash = rest.find('/');
        // At the last piece slash is npos, and substr then takes all that remains, so a final
        // ".git" is compared too.
        if (ascii_equal_ignoring_case(rest.substr(0, slash), ".git")) return std::string(git_folder_message);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }

    std::error_code error;
    fs::path project(project_path);
    fs::path git_folder = fs::canonical(project / ".git", error);
    // Without a .git that can be resolved there is no target to compare with, so the check by name
    // above decides alone.
    if (error) return std::nullopt;

    fs::path probe = relative_path.empty() ? project : project / fs::path(relative_path);
    struct stat info { };
    // A file about to be created does not exist yet, and canonical needs an existing path, so this
    // climbs to the nearest ancestor that exists. If "link" points to .git, "link/new/x" climbs to
    // "link", which resolves into the folder.
    while (::stat(probe.c_str(), &info) != 0) {
        fs::path parent = probe.parent_path();
        if (parent == probe || parent.empty()) return std::nullopt;
        probe = parent;
    }
    fs::path resolved = fs::canonical(probe, error);
    if (error) return std::nullopt;
    if (is_within(resolved, git_folder)) return std::string(git_folder_message);
    return std::nullopt;
}

bool uses_crlf(std::string_view text)
{
    return text.find("\r\n") != std::string_view::npos;
}

std::string match_line_endings(std::string_view text, bool crlf)
{
    std::string out;
    out.reserve(text.size() + (crlf ? text.size() / 16 : 0));
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Dropping the "\r" of each pair first means the next step cannot double it: with crlf,
        // "a\r\nb\n" becomes "a\r\nb\r\n".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n' && crlf) out += '\r';
        out += text[i];
    }
    return out;
}

std::string relative_path_text(std::string_view raw_relative_path)
{
    return is_valid_utf8(raw_relative_path) ? std::string(raw_relative_path) : to_valid_utf8(raw_relative_path);
}

} // namespace lv::agent::tools
