/*
 * Reads files as numbered lines, lists folders and saves changes, with run_file_tool choosing the
 * handler from the type the call holds. File access goes through the workspace functions, whose
 * error texts are passed on as tool errors. Output is bounded in two ways: read_file_tool stops at
 * a whole entry and says how to continue, while list_files_tool has its text cut by
 * shorten_tool_output.
 */
#include "agent/tools/file_tools.hpp"

#include "util/utf8.hpp"

#include <algorithm>
#include <cstdio>
#include <type_traits>

namespace lv::agent::tools {

namespace {

constexpr std::size_t max_line_scalars = 2000;
// A numbered text stops before it would reach this many bytes.
constexpr std::size_t numbered_text_budget = 29801;

// Right-aligned to six columns; a longer number widens the column instead of being cut.
std::string line_number(std::uint64_t number)
{
    char text[32];
    std::snprintf(text, sizeof text, "%6llu", static_cast<unsigned long long>(number));
    return text;
}

} // namespace

std::string shorten_tool_output(std::string text)
{
    if (text.size() <= max_listing_bytes) return text;
    std::size_t cut = max_listing_bytes;
    // text[cut] is the first byte to be dropped. While it is a UTF-8 continuation byte, the cut
    // lies inside a character and moves back. A three-byte character starting at 29,999 moves it
    // from 30,000 to 29,999, so the character goes as a whole.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    text += "\n[Output shortened.]";
    return text;
}

ToolOutput read_file_tool(const ReadFile& call, const workspace::OpenProject& project)
{
    auto file = workspace::read_text_file(project, call.path);
    if (!file) return tool_error(file.error());
    std::string_view content = file->content;

    // A last line without a line feed counts too.
    std::uint64_t total = static_cast<std::uint64_t>(std::count(content.begin(), content.end(), '\n'))
        + (!content.empty() && content.back() != '\n' ? 1 : 0);
    if (total == 0) return tool_success("The file is empty.");
    if (call.offset > total) return tool_error("The file has only " + std::to_string(total) + " lines.");

    std::string out;
    std::uint64_t number = 0;
    std::uint64_t last = 0;
    std::uint64_t final_wanted = call.offset - 1 + call.limit;
    for (std::size_t at = 0; at < content.size();) {
        std::size_t end = content.find('\n', at);
        std::size_t next = end == std::string_view::npos ? content.size() : end + 1;
        std::string_view line = content.substr(at, (end == std::string_view::npos ? content.size() : end) - at);
        // A carriage return is dropped only as part of a CRLF ending; at the end of an
        // unterminated last line it is content and stays.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = next;
        ++number;
        if (number < call.offset) continue;
        if (number > final_wanted) break;
        std::string entry = line_number(number) + "\t" + std::string(first_scalars(line, max_line_scalars)) + "\n";
        // The first entry skips this test, so the budget alone cannot leave a read without
        // progress. A refused line does not advance `last`, so the note below still counts it as
        // unread. Stopping at 29,800 bytes leaves room for that note within 30,000.
        if (last != 0 && out.size() + entry.size() >= numbered_text_budget) break;
        out += entry;
        last = number;
    }
    // Reached by the line limit as well as by the byte budget. The total must count lines the way
    // the loop does, or the note would appear after a complete read.
    if (last < total)
        out += "[Showing lines " + std::to_string(call.offset) + " to " + std::to_string(last) + " of "
            + std::to_string(total) + ". Use offset to read more.]\n";
    return tool_success(std::move(out));
}

ToolOutput list_files_tool(const ListFiles& call, const workspace::OpenProject& project)
{
    auto entries = workspace::list_directory(project, call.path);
    if (!entries) return tool_error(entries.error());
    if (entries->empty()) return tool_success("The folder is empty.");
    std::string out;
    for (const auto& entry : *entries) {
        if (!out.empty()) out += '\n';
        out += entry.path;
        if (entry.kind == workspace::EntryKind::Directory) out += '/';
    }
    return tool_success(shorten_tool_output(std::move(out)));
}

ToolOutput file_change_tool(const FileChange& call, const workspace::OpenProject& project)
{
    std::string expected;
    // A change without a base revision gets its revision from prepare_agent_write, so the saver
    // has one to compare in both cases.
    if (call.base_revision) {
        expected = *call.base_revision;
    } else {
        auto created = workspace::prepare_agent_write(project, call.path);
        if (!created) return tool_error(created.error());
        expected = created->revision;
    }
    // The editor's saver: revision check, temporary file, the target's permission bits kept, rename.
    auto saved = workspace::save_text_file(project, call.path, call.new_content, expected);
    if (!saved) return tool_error(saved.error());
    return tool_success("Saved " + call.path + ".");
}

ToolOutput run_file_tool(const PreparedToolCall& call, const workspace::OpenProject& project)
{
    return std::visit(
        [&](const auto& variant) -> ToolOutput {
            using T = std::decay_t<decltype(variant)>;
            // The last branch takes RunCommand and any alternative not named here. A new file tool
            // therefore compiles without a branch of its own but ends in that error, so add one
            // with the type.
            if constexpr (std::is_same_v<T, ReadFile>)
                return read_file_tool(variant, project);
            else if constexpr (std::is_same_v<T, ListFiles>)
                return list_files_tool(variant, project);
            else if constexpr (std::is_same_v<T, FindFiles>)
                return find_files_tool(variant, project);
            else if constexpr (std::is_same_v<T, SearchFiles>)
                return search_files_tool(variant, project);
            else if constexpr (std::is_same_v<T, FileChange>)
                return file_change_tool(variant, project);
            else
                return tool_error("The action could not finish.");
        },
        call);
}

} // namespace lv::agent::tools
