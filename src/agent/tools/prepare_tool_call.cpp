/*
 * Checks a tool call's JSON arguments and turns them into the variant that execution takes, or
 * into a refusal text the model can act on. prepare_tool_call picks a prepare function by name;
 * each reads its arguments through the shared helpers and stops at the first error. Edits and
 * writes also read the current file, work out the whole new content and meet in file_change, which
 * adds the diff and the revision that was read.
 */
#include "agent/tools/prepare_tool_call.hpp"

#include "agent/tools/change_diff.hpp"
#include "agent/tools/tool_paths.hpp"
#include "util/utf8.hpp"

#include <algorithm>

namespace lv::agent::tools {

namespace {

using Prepared = std::expected<PreparedToolCall, std::string>;

constexpr std::uint64_t default_offset = 1;
constexpr std::uint64_t default_limit = 2000;
constexpr std::uint64_t max_limit = 2000;
constexpr std::uint64_t default_timeout_seconds = 120;
constexpr std::uint64_t max_timeout_seconds = 600;
constexpr std::size_t max_command_bytes = 16384;
constexpr std::size_t max_content_bytes = 1048576;

constexpr std::string_view content_too_large = "The content is larger than the 1 MiB file limit.";
constexpr std::string_view command_size_message = "Give a command of up to 16 KiB.";
constexpr std::string_view empty_old_text = "old_text is empty. Use write_file to create a file.";
constexpr std::string_view old_text_missing
    = "old_text was not found in the file. Read the file again and copy the text exactly.";

// The pointer leads into input and is valid only as long as input is. A missing key and an input
// that is not an object both give nullptr, so callers need one check.
const Json* property(const Json& input, std::string_view key)
{
    if (!input.is_object()) return nullptr;
    auto found = input.find(key);
    return found == input.end() ? nullptr : &*found;
}

std::expected<std::string, std::string> required_string_arg(const Json& input, std::string_view key)
{
    const Json* value = property(input, key);
    if (!value || !value->is_string()) return std::unexpected("Missing the " + std::string(key) + " string.");
    return value->get<std::string>();
}

// A non-negative JSON integer within 64 bits; a fraction, an exponent or a value beyond 64 bits
// reads as a float and is refused.
std::expected<std::uint64_t, std::string> optional_count_arg(
    const Json& input, std::string_view key, std::uint64_t fallback)
{
    const Json* value = property(input, key);
    if (!value || value->is_null()) return fallback;
    // Zero passes here despite the wording of the message below; callers raise it to 1 by
    // clamping.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    return std::unexpected(std::string(key) + " must be a positive whole number.");
}

// A value of another type counts as absent, where optional_count_arg would refuse it.
std::optional<std::string> optional_text_arg(const Json& input, std::string_view key)
{
    const Json* value = property(input, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Only a JSON true sets the flag; the string "true" and the number 1 leave it off.
bool flag_arg(const Json& input, std::string_view key)
{
    const Json* value = property(input, key);
    return value && value->is_boolean() && value->get<bool>();
}

// Counts without overlap: "aa" occurs twice in "aaaa", at 0 and 2. The needle must not be empty,
// as the search would then never move forward.
std::size_t count_occurrences(std::string_view text, std::string_view needle)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// Scans left to right without overlap just as count_occurrences does, so it replaces exactly the
// number counted there. Replacement text is not searched again: "a" to "aa" in "aba" gives
// "aabaa". The needle must not be empty here either.
std::string replace_occurrences(std::string_view text, std::string_view needle, std::string_view replacement)
{
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, from)) {
        out.append(text.substr(from, at - from));
        out.append(replacement);
        from = at + needle.size();
    }
    out.append(text.substr(from));
    return out;
}

Prepared refuse(std::string message)
{
    return std::unexpected(std::move(message));
}

bool is_not_found(const AppError& error)
{
    return error.is(AppError::Kind::FileSystem) && error.io_error() == std::errc::no_such_file_or_directory;
}

Prepared file_change(
    std::string path, std::string_view old_text, std::string new_content, std::optional<std::string> base_revision)
{
    // The user approves this content; refuse here what the save would refuse after the approval.
    if (new_content.size() > max_content_bytes) return refuse(std::string(content_too_large));
    // Built before path and new_content are moved into the result, since it needs both.
    auto diff = build_change_diff(path, old_text, new_content);
    if (!diff) return refuse(diff.error());
    return FileChange { std::move(path), std::move(new_content), std::move(*diff), std::move(base_revision) };
}

Prepared prepare_read_file(const Json& input, const workspace::OpenProject& project)
{
    auto path = required_string_arg(input, "path");
    if (!path) return refuse(path.error());
    ReadFile call;
    call.path = normalize_tool_path(project.path, *path);
    auto offset = optional_count_arg(input, "offset", default_offset);
    if (!offset) return refuse(offset.error());
    auto limit = optional_count_arg(input, "limit", default_limit);
    if (!limit) return refuse(limit.error());
    // Out-of-range numbers are adjusted, not refused: offset 0 becomes 1, limit 0 becomes 1 and
    // limit 5000 becomes 2000.
    call.offset = std::max<std::uint64_t>(*offset, 1);
    call.limit = std::clamp<std::uint64_t>(*limit, 1, max_limit);
    return call;
}

Prepared prepare_list_files(const Json& input, const workspace::OpenProject& project)
{
    auto path = optional_text_arg(input, "path");
    // Without a usable path the empty string stands for the project folder.
    return ListFiles { path ? normalize_tool_path(project.path, *path) : std::string() };
}

Prepared prepare_find_files(const Json& input)
{
    auto pattern = required_string_arg(input, "pattern");
    if (!pattern) return refuse(pattern.error());
    // The pattern's syntax is not checked at this point, so an unusable glob does not lead to a
    // refusal here.
    return FindFiles { std::move(*pattern) };
}

Prepared prepare_search_files(const Json& input, const workspace::OpenProject& project)
{
    auto pattern = required_string_arg(input, "pattern");
    if (!pattern) return refuse(pattern.error());
    SearchFiles call;
    call.pattern = std::move(*pattern);
    auto path = optional_text_arg(input, "path");
    call.path = path ? normalize_tool_path(project.path, *path) : std::string();
    call.glob = optional_text_arg(input, "glob");
    call.ignore_case = flag_arg(input, "ignore_case");
    return call;
}

// Steps shared by edit_file and write_file: the path, its hidden characters and the .git guard.
std::expected<std::string, std::string> change_target(const Json& input, const workspace::OpenProject& project)
{
    auto raw = required_string_arg(input, "path");
    if (!raw) return std::unexpected(raw.error());
    // Normalised first, so that both checks judge the same path that ends up in the FileChange.
    std::string path = normalize_tool_path(project.path, *raw);
    if (auto hidden = reject_invisible_characters(path, "path")) return std::unexpected(*hidden);
    if (auto inside_git = guard_git_directory(project.path, path)) return std::unexpected(*inside_git);
    return path;
}

Prepared prepare_edit_file(const Json& input, const workspace::OpenProject& project)
{
    auto path = change_target(input, project);
    if (!path) return refuse(path.error());
    auto old_text = required_string_arg(input, "old_text");
    if (!old_text) return refuse(old_text.error());
    // Must come before the search: count_occurrences would not end on an empty needle.
    if (old_text->empty()) return refuse(std::string(empty_old_text));
    auto current = workspace::read_text_file(project, *path);
    if (!current) return refuse(current.error().message());
    // The file's own line endings decide for both texts. Otherwise an old_text sent with "\n"
    // would not be found in a file that uses "\r\n", and new_text could leave the file with mixed
    // endings.
    bool crlf = uses_crlf(current->content);
    std::string old_converted = match_line_endings(*old_text, crlf);
    auto new_text = required_string_arg(input, "new_text");
    if (!new_text) return refuse(new_text.error());
    std::string new_converted = match_line_endings(*new_text, crlf);
    if (auto hidden = reject_hidden_or_nul_characters(new_converted, "new text")) return refuse(*hidden);

    std::size_t count = count_occurrences(current->content, old_converted);
    if (count == 0) return refuse(std::string(old_text_missing));
    // Several matches are ambiguous unless the model asked for all of them. With a single match
    // replace_all makes no difference.
    if (count > 1 && !flag_arg(input, "replace_all"))
        return refuse("old_text appears " + std::to_string(count)
            + " times. Include more surrounding text so it matches once, or set replace_all.");
    // Replaces every occurrence, which is right without replace_all too, because count is then
    // exactly 1.
    std::string new_content = replace_occurrences(current->content, old_converted, new_converted);
    // The revision belongs to the content the diff was made from, so both must come from the same
    // read.
    return file_change(std::move(*path), current->content, std::move(new_content), current->revision);
}

Prepared prepare_write_file(const Json& input, const workspace::OpenProject& project)
{
    auto path = change_target(input, project);
    if (!path) return refuse(path.error());
    auto content = required_string_arg(input, "content");
    if (!content) return refuse(content.error());
    if (auto hidden = reject_hidden_or_nul_characters(*content, "content")) return refuse(*hidden);
    // Refuses oversized content before the current file is read. file_change measures again
    // because line endings can add bytes: 1,048,000 bytes with 1,000 "\n" grow to 1,049,000 as
    // "\r\n", above the limit of 1,048,576.
    if (content->size() > max_content_bytes) return refuse(std::string(content_too_large));

    auto current = workspace::read_text_file(project, *path);
    if (current) {
        // An overwritten file keeps its line-ending style, so the diff does not show every line as
        // changed for that reason alone.
        std::string new_content = match_line_endings(*content, uses_crlf(current->content));
        return file_change(std::move(*path), current->content, std::move(new_content), current->revision);
    }
    // Only a missing file may be treated as new. After any other failure a file may well exist,
    // and calling it new would hide its old content from the diff.
    if (!is_not_found(current.error())) return refuse(current.error().message());
    // The empty old text makes the diff show the whole content as added, and the absent revision
    // marks the file as new. The content keeps the line endings it was sent with.
    return file_change(std::move(*path), "", std::move(*content), std::nullopt);
}

Prepared prepare_run_command(const Json& input)
{
    auto raw = required_string_arg(input, "command");
    if (!raw) return refuse(raw.error());
    // The size limit and the character check apply to the trimmed text, which is also what gets
    // stored; a command of nothing but whitespace is refused as empty.
    std::string command(trim_unicode(*raw));
    if (command.empty() || command.size() > max_command_bytes) return refuse(std::string(command_size_message));
    // NUL would cut the argument short at exec: what runs must be exactly what the user approves.
    if (auto hidden = reject_hidden_or_nul_characters(command, "command")) return refuse(*hidden);
    auto timeout = optional_count_arg(input, "timeout_seconds", default_timeout_seconds);
    if (!timeout) return refuse(timeout.error());
    // A timeout of 0 becomes 1 second and 3600 becomes 600.
    return RunCommand { std::move(command), std::clamp<std::uint64_t>(*timeout, 1, max_timeout_seconds) };
}

} // namespace

// Names are compared exactly, including case. An unknown name is an ordinary refusal, so the model
// gets a text it can correct itself by.
std::expected<PreparedToolCall, std::string> prepare_tool_call(
    std::string_view name, const Json& input, const workspace::OpenProject& project)
{
    if (name == "read_file") return prepare_read_file(input, project);
    if (name == "list_files") return prepare_list_files(input, project);
    if (name == "find_files") return prepare_find_files(input);
    if (name == "search_files") return prepare_search_files(input, project);
    if (name == "edit_file") return prepare_edit_file(input, project);
    if (name == "write_file") return prepare_write_file(input, project);
    if (name == "run_command") return prepare_run_command(input);
    return refuse("There is no tool named " + std::string(name) + ".");
}

} // namespace lv::agent::tools
