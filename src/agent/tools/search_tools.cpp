// find_files and search_files: a walk of the project with a glob, and with a regular expression.

#include "agent/tools/file_tools.hpp"
#include "agent/tools/glob_pattern.hpp"
#include "agent/tools/project_walker.hpp"
#include "agent/tools/tool_paths.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <cstring>
#include <re2/re2.h>

namespace lv::agent::tools {

namespace {

constexpr std::size_t max_searched_file_bytes = 1048576;
// After the result of a walk that missed part of the tree for a reason other than access rights.
constexpr std::string_view incomplete_walk_note
    = "\n[Some folders could not be read, so this result may be incomplete.]";
constexpr std::size_t max_match_scalars = 300;
// The compiled size an expression may have; checked with a compile at that budget.
constexpr std::int64_t max_regex_program_bytes = 1048576;

// The whole-file search finds a line's match exactly as the per-line search would only when
// "^" and "$" mean line ends for both: no carriage returns in the text, and no \A, \z or flag
// group in the pattern that could change that.
bool whole_text_search_is_exact(std::string_view pattern)
{
    if (pattern.find("\\A") != std::string_view::npos || pattern.find("\\z") != std::string_view::npos) return false;
    for (std::size_t at = pattern.find("(?"); at != std::string_view::npos; at = pattern.find("(?", at + 2)) {
        char next = at + 2 < pattern.size() ? pattern[at + 2] : '\0';
        if (next != ':' && next != 'P') return false;
    }
    return true;
}

class LineSearch {
public:
    LineSearch(const re2::RE2& line, const re2::RE2* whole)
        : line_(line)
        , whole_(whole)
    {
    }

    // Calls `found(number, line)` for each matching line in order until it returns false.
    template <class Found> bool search(std::string_view text, Found&& found) const
    {
        bool exact = whole_ && std::memchr(text.data(), '\r', text.size()) == nullptr;
        if (!exact) return each_line(text, 0, 1, found);
        std::size_t from = 0;
        std::uint64_t number = 1;
        while (from < text.size()) {
            re2::StringPiece hit;
            re2::StringPiece subject(text.data(), text.size());
            if (!whole_->Match(subject, from, text.size(), re2::RE2::UNANCHORED, &hit, 1)) return true;
            std::size_t at = static_cast<std::size_t>(hit.data() - text.data());
            // Lines between `from` and the hit hold no match.
            const char* cursor = text.data() + from;
            const char* target = text.data() + at;
            while (cursor < target) {
                const void* newline = std::memchr(cursor, '\n', static_cast<std::size_t>(target - cursor));
                if (!newline) break;
                ++number;
                cursor = static_cast<const char*>(newline) + 1;
            }
            std::size_t start = static_cast<std::size_t>(cursor - text.data());
            if (start > at) start = at;
            // The hit may lie on an empty final position past the last line feed.
            if (start >= text.size()) return true;
            std::size_t end = text.find('\n', start);
            std::size_t stop = end == std::string_view::npos ? text.size() : end;
            std::string_view line = text.substr(start, stop - start);
            if (re2::RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), line_) && !found(number, line))
                return false;
            if (end == std::string_view::npos) return true;
            from = end + 1;
            ++number;
        }
        return true;
    }

private:
    template <class Found>
    bool each_line(std::string_view text, std::size_t from, std::uint64_t number, Found& found) const
    {
        while (from < text.size()) {
            std::size_t end = text.find('\n', from);
            std::size_t stop = end == std::string_view::npos ? text.size() : end;
            std::string_view line = text.substr(from, stop - from);
            if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (re2::RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), line_) && !found(number, line))
                return false;
            if (end == std::string_view::npos) break;
            from = end + 1;
            ++number;
        }
        return true;
    }

    const re2::RE2& line_;
    const re2::RE2* whole_;
};

// A search folder that is not there: a missing component, or a file where a folder should be.
bool is_missing_folder(const AppError& error)
{
    auto io = error.io_error();
    return error.is(AppError::Kind::FileSystem)
        && (io == std::errc::no_such_file_or_directory || io == std::errc::not_a_directory);
}

std::string join_lines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

} // namespace

ToolOutput find_files_tool(const FindFiles& call, const workspace::OpenProject& project)
{
    std::string problem;
    auto glob = GlobMatcher::compile(call.pattern, problem);
    if (!glob) return tool_error("Invalid glob: " + problem);
    auto root = workspace::resolve_project_folder(project, "");
    if (!root) return tool_error(root.error());
    auto walker = ProjectWalker::open(project, "");
    if (!walker) return tool_error(walker.error());

    std::vector<std::string> found;
    walker->walk([&](const WalkedFile& file) {
        std::string path = relative_path_text(file.relative_path);
        if (glob->matches(path)) found.push_back(std::move(path));
        return found.size() < max_tool_results;
    });
    std::sort(found.begin(), found.end());
    std::string out = found.empty() ? std::string("No files match.") : join_lines(found);
    if (found.size() == max_tool_results)
        out += "\n[Stopped at " + std::to_string(max_tool_results) + " files. Use a narrower pattern.]";
    if (walker->incomplete()) out += incomplete_walk_note;
    return tool_success(std::move(out));
}

ToolOutput search_files_tool(const SearchFiles& call, const workspace::OpenProject& project)
{
    RE2::Options options;
    options.set_log_errors(false);
    options.set_case_sensitive(!call.ignore_case);
    options.set_max_mem(max_regex_program_bytes);
    {
        re2::RE2 check(call.pattern, options);
        if (!check.ok()) return tool_error("Invalid regular expression: " + check.error());
    }
    // The search itself runs with the default budget: the small one above also starves the
    // matcher's cache, which slows matching badly.
    options.set_max_mem(RE2::Options().max_mem());
    re2::RE2 line_regex(call.pattern, options);
    std::unique_ptr<re2::RE2> whole_regex;
    if (whole_text_search_is_exact(call.pattern)) {
        whole_regex = std::make_unique<re2::RE2>("(?m)" + call.pattern, options);
        if (!whole_regex->ok()) whole_regex.reset();
    }
    std::optional<GlobMatcher> glob;
    if (call.glob) {
        std::string problem;
        glob = GlobMatcher::compile(*call.glob, problem);
        if (!glob) return tool_error("Invalid glob: " + problem);
    }
    auto root = workspace::resolve_project_folder(project, "");
    if (!root) return tool_error(root.error());
    auto folder = workspace::resolve_project_folder(project, call.path);
    if (!folder && is_missing_folder(folder.error()))
        return tool_error("The folder " + call.path + " does not exist in the project.");
    if (!folder) return tool_error(folder.error());
    auto walker = ProjectWalker::open(project, call.path);
    if (!walker) return tool_error(walker.error());

    LineSearch search(line_regex, whole_regex.get());
    std::vector<std::string> matches;
    walker->walk([&](const WalkedFile& file) {
        std::string path = relative_path_text(file.relative_path);
        if (glob && !glob->matches(path)) return true;
        auto text = read_regular_file(file.folder_fd, std::string(file.name), max_searched_file_bytes);
        if (!text || !is_valid_utf8(*text)) return true;
        return search.search(*text, [&](std::uint64_t number, std::string_view line) {
            matches.push_back(path + ":" + std::to_string(number) + ": "
                + std::string(first_scalars(trim_unicode(line), max_match_scalars)));
            return matches.size() < max_tool_results;
        });
    });
    std::string out = matches.empty() ? std::string("No matches.") : shorten_tool_output(join_lines(matches));
    if (matches.size() == max_tool_results)
        out += "\n[Stopped at " + std::to_string(max_tool_results) + " matches. Use a narrower pattern.]";
    if (walker->incomplete()) out += incomplete_walk_note;
    return tool_success(std::move(out));
}

} // namespace lv::agent::tools
