/*
 * Drives the file tools the way the agent does: a JSON input goes through prepare_tool_call, the
 * prepared call through execute_tool_call, and the exact text of the answer is compared. Each test
 * builds a small project on disk first, so expected texts follow from the files it writes. The
 * cases centre on limits, such as lines, characters, matches and file counts, and on what is
 * skipped or refused. The save tests split the two steps and change the file between them, to show
 * that a prepared change does not overwrite newer content.
 */
#include "agent/tools/execute_tool_call.hpp"
#include "agent/tools/file_tools.hpp"
#include "agent/tools/prepare_tool_call.hpp"
#include "tool_fixture.hpp"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace lv::agent::tools {
namespace {

using testing::ToolProject;

class FileTools : public ::testing::Test {
protected:
    // Errors from preparation get a prefix. A test that expects a message without it therefore
    // also shows that the refusal came from execution.
    ToolOutput call_json(std::string_view name, const Json& input)
    {
        auto prepared = prepare_tool_call(name, input, *p.project);
        if (!prepared) return tool_error("prepare: " + prepared.error());
        return execute_tool_call(*prepared, p.project, std::nullopt, runtime::CancellationToken());
    }
    // The input must be valid JSON, since the parse result is used without a check.
    ToolOutput call(std::string_view name, std::string_view input) { return call_json(name, *parse_json(input)); }

    ToolProject p;
};

std::string numbered(int from, int to, std::string_view text = "")
{
    std::string out;
    for (int i = from; i <= to; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%6d", i);
        out += std::string(number) + "\t" + (text.empty() ? "line " + std::to_string(i) : std::string(text)) + "\n";
    }
    return out;
}

// The line end can be chosen so that a CR LF file can be held against the same expected listing as
// an LF one.
std::string many_lines(int count, std::string_view eol = "\n")
{
    std::string out;
    for (int i = 1; i <= count; ++i)
        out += "line " + std::to_string(i) + std::string(eol);
    return out;
}

TEST_F(FileTools, ReadFileNumbersLinesWithinTheBudget)
{
    p.write("three.txt", many_lines(3));
    p.write("crlf.txt", many_lines(3, "\r\n"));
    p.write("empty.txt", "");
    p.write("newline.txt", "\n");
    p.write("lone-cr.txt", "a\rb\n");
    p.write("many.txt", [] {
        std::string text;
        for (int i = 0; i < 2500; ++i)
            text += "x\n";
        return text;
    }());
    p.write("wide.txt", [] {
        std::string text;
        for (int i = 0; i < 20; ++i)
            text += std::string(2000, 'w') + "\n";
        return text;
    }());
    // The second line is one character of 3 bytes, 1999 times x and a y. Only the y is cut, which
    // shows that the limit of 2000 counts characters and not bytes.
    p.write("long-line.txt", std::string(2500, 'l') + "\n" + "\xE2\x94\x80" + std::string(1999, 'x') + "y\n");

    struct Case {
        std::string_view input;
        ToolOutput expected;
    };
    std::string wide;
    // A shown line is 6 digits, a tab, 2000 characters and a line feed, or 2008 bytes. Fourteen
    // make 28,112; a fifteenth would reach 30,120 and pass the budget of 30,000.
    for (int i = 1; i <= 14; ++i)
        wide += numbered(i, i, std::string(2000, 'w'));
    // Without a limit in the input, reading stops after 2000 lines. The note on the shown range
    // appears only while lines remain. An offset past the end is an error, except in an empty
    // file, where the offset does not matter. CR LF ends are dropped, but a lone CR neither ends a
    // line nor disappears.
    const Case cases[] = {
        { R"({"path":"three.txt"})", tool_success(numbered(1, 3)) },
        { R"({"path":"three.txt","offset":3})", tool_success(numbered(3, 3)) },
        { R"({"path":"three.txt","offset":4})", tool_error("The file has only 3 lines.") },
        { R"({"path":"three.txt","offset":2,"limit":1})",
            tool_success(numbered(2, 2) + "[Showing lines 2 to 2 of 3. Use offset to read more.]\n") },
        { R"({"path":"crlf.txt"})", tool_success(numbered(1, 3)) },
        { R"({"path":"empty.txt"})", tool_success("The file is empty.") },
        { R"({"path":"empty.txt","offset":5})", tool_success("The file is empty.") },
        { R"({"path":"newline.txt"})", tool_success("     1\t\n") },
        { R"({"path":"lone-cr.txt"})", tool_success("     1\ta\rb\n") },
        { R"({"path":"many.txt"})",
            tool_success(numbered(1, 2000, "x") + "[Showing lines 1 to 2000 of 2500. Use offset to read more.]\n") },
        { R"({"path":"wide.txt"})", tool_success(wide + "[Showing lines 1 to 14 of 20. Use offset to read more.]\n") },
        { R"({"path":"long-line.txt"})",
            tool_success(
                "     1\t" + std::string(2000, 'l') + "\n     2\t\xE2\x94\x80" + std::string(1999, 'x') + "\n") },
        { R"({"path":"missing.txt"})",
            tool_error("The project file operation failed. Check that the folder still exists and that you have "
                       "permission to access it.") },
        { R"({"path":"../outside.txt"})", tool_error("Choose a file or folder inside the open project.") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(call("read_file", c.input), c.expected) << c.input;
}

TEST_F(FileTools, ReadFileWritesLongLineNumbersInFull)
{
    // Seven digits need a million lines, which only just fit in the 1 MiB a file may have.
    std::string text(999999, '\n');
    // 999,999 empty lines and "last" with its line feed make 1,000,004 bytes, below the 1,048,576
    // of 1 MiB.
    text += "last\n";
    p.write("tall.txt", text);
    // Seven digits do not fit the column of six, so the number pushes the tab to the right and is
    // not cut. Nothing follows this line, so there is no note.
    auto output = call("read_file", R"({"path":"tall.txt","offset":1000000,"limit":1})");
    EXPECT_EQ(output, tool_success("1000000\tlast\n"));
    EXPECT_EQ(call("read_file", R"({"path":"tall.txt","offset":999999,"limit":1})"),
        tool_success("999999\t\n[Showing lines 999999 to 999999 of 1000000. Use offset to read more.]\n"));
}

TEST_F(FileTools, ListFilesShowsFoldersWithASlash)
{
    p.folder("b");
    p.folder("A");
    p.write("a.txt", "x");
    p.folder("src/b");
    p.folder("src/A");
    p.write("src/a.txt", "x");
    // The link points at a folder, yet it is listed among the files without a slash, and listing
    // its content is refused.
    p.link("link", p.at("b"));
    p.folder("empty");
    // Folders come before files, so a.txt stands after src/.
    EXPECT_EQ(call("list_files", "{}"), tool_success("A/\nb/\nempty/\nsrc/\na.txt\nlink"));
    // Entries of a subfolder carry their path from the project root, ready to be used as input for
    // the next call.
    EXPECT_EQ(call("list_files", R"({"path":"src"})"), tool_success("src/A/\nsrc/b/\nsrc/a.txt"));
    EXPECT_EQ(call("list_files", R"({"path":"empty"})"), tool_success("The folder is empty."));
    EXPECT_TRUE(call("list_files", R"({"path":"link"})").is_error);
}

TEST_F(FileTools, ListingsAreShortenedAtACharacterBoundary)
{
    std::string text(29999, 'a');
    // This limit counts bytes: the 3-byte character would start at byte 30,000 and end beyond it,
    // so it is dropped whole and not cut into invalid text.
    text += "\xE2\x94\x80 tail";
    EXPECT_EQ(shorten_tool_output(text), std::string(29999, 'a') + "\n[Output shortened.]");
    // Exactly 30,000 bytes still fit and get no note.
    EXPECT_EQ(shorten_tool_output(std::string(30000, 'b')), std::string(30000, 'b'));
}

TEST_F(FileTools, FindFilesMatchesProjectRelativePaths)
{
    p.write("main.rs", "");
    p.write("src/main.rs", "");
    p.write("src/lib/util.rs", "");
    p.write(".env", "SECRET=1");
    p.write(".git/config", "");
    p.write(".GIT/x.rs", "");
    // Makes target/ ignored, so out.rs must be missing from the results below although it matches
    // *.rs.
    p.write(".gitignore", "target/\n");
    p.write("target/debug/out.rs", "");
    // A pattern without a slash matches at any depth. Only the folder named exactly .git is left
    // out; .GIT is searched like any other.
    EXPECT_EQ(
        call("find_files", R"({"pattern":"*.rs"})"), tool_success(".GIT/x.rs\nmain.rs\nsrc/lib/util.rs\nsrc/main.rs"));
    EXPECT_EQ(call("find_files", R"({"pattern":"**/*.rs"})"),
        tool_success(".GIT/x.rs\nmain.rs\nsrc/lib/util.rs\nsrc/main.rs"));
    // The two stars also stand for no folder at all, which is why src/main.rs is found.
    EXPECT_EQ(call("find_files", R"({"pattern":"src/**/*.rs"})"), tool_success("src/lib/util.rs\nsrc/main.rs"));
    // Hidden files are found like others; it is the .git folder that is skipped, as the next
    // search shows.
    EXPECT_EQ(call("find_files", R"({"pattern":".env"})"), tool_success(".env"));
    EXPECT_EQ(call("find_files", R"({"pattern":"**/config"})"), tool_success("No files match."));
    EXPECT_EQ(
        call("find_files", R"({"pattern":"["})"), tool_error("Invalid glob: unclosed character class; missing ']'"));
}

TEST_F(FileTools, FindFilesStopsAtTwoHundred)
{
    // Counting from 1000 gives every name four digits. The note appears even when there are
    // exactly 200 files, because it depends on reaching the limit and not on files left out.
    for (int i = 0; i < 200; ++i)
        p.write("f/" + std::to_string(1000 + i) + ".txt", "");
    auto exact = call("find_files", R"({"pattern":"**/*.txt"})");
    EXPECT_TRUE(exact.content.ends_with("\n[Stopped at 200 files. Use a narrower pattern.]"));
    for (int i = 0; i < 50; ++i)
        p.write("g/" + std::to_string(1000 + i) + ".txt", "");
    auto capped = call("find_files", R"({"pattern":"**/*.txt"})");
    auto lines = std::count(capped.content.begin(), capped.content.end(), '\n');
    EXPECT_EQ(lines, 200); // 200 paths and the note
    // Cuts off the note, which would spoil the check of the order.
    std::string listed = capped.content.substr(0, capped.content.rfind('\n'));
    std::vector<std::string> paths;
    std::istringstream in(listed);
    for (std::string line; std::getline(in, line);)
        paths.push_back(line);
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
}

TEST_F(FileTools, SearchFilesReportsMatchingLines)
{
    p.write("src/main.rs", std::string(11, '\n') + "    fn main() {}  \n");
    p.write("src/lib.rs", "fn lib() {}\r\nno\r\n");
    p.write("README.md", "fn in docs\n");
    // The matching line sits behind 2 MiB of text and is not expected below: a file of this size
    // is not searched.
    p.write("big.txt", std::string(2 << 20, 'f') + "\nfn big\n");
    p.write("latin1.txt", "fn \xE9t\xE9\n");
    p.write(".gitignore", "ignored/\n");
    p.write("ignored/x.rs", "fn hidden\n");
    // Lines are sorted before comparing, so the test does not depend on the order in which files
    // are searched.
    auto sorted = [](std::string text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    auto all = call("search_files", R"({"pattern":"fn \\w+"})");
    EXPECT_FALSE(all.is_error);
    EXPECT_EQ(sorted(all.content),
        (std::vector<std::string> {
            "README.md:1: fn in docs", "src/lib.rs:1: fn lib() {}", "src/main.rs:12: fn main() {}" }));
    EXPECT_EQ(call("search_files", R"({"pattern":"FN MAIN","ignore_case":true})"),
        tool_success("src/main.rs:12: fn main() {}"));
    EXPECT_EQ(call("search_files", R"({"pattern":"FN MAIN"})"), tool_success("No matches."));
    EXPECT_EQ(call("search_files", R"({"pattern":"fn","path":"src","glob":"src/**/*.rs"})").content.find("README"),
        std::string::npos);
    // This line ends in CR LF. The dollar sign matches right after the brace only because the CR
    // is taken off before matching.
    EXPECT_EQ(call("search_files", R"({"pattern":"lib\\(\\) \\{\\}$"})"), tool_success("src/lib.rs:1: fn lib() {}"));
    EXPECT_EQ(call("search_files", R"({"pattern":"^no$"})"), tool_success("src/lib.rs:2: no"));
    EXPECT_EQ(call("search_files", R"({"pattern":"fn","glob":"*.md"})"), tool_success("README.md:1: fn in docs"));
}

TEST_F(FileTools, SearchFilesInAFolderThatIsNotThere)
{
    p.write("README.md", "x\n");
    p.folder("src");
    p.link("src-link", p.at("src"));
    struct Case {
        std::string_view input;
        ToolOutput expected;
    };
    // The message shows the path in tidy form, without the leading "./" and the closing slash. A
    // path that leads through a file counts as missing, whereas a file itself, a link and a path
    // out of the project each have their own refusal.
    const Case cases[] = {
        { R"({"pattern":"x","path":"nowhere"})", tool_error("The folder nowhere does not exist in the project.") },
        { R"({"pattern":"x","path":"src/deep/er"})",
            tool_error("The folder src/deep/er does not exist in the project.") },
        { R"({"pattern":"x","path":"./README.md/inner/"})",
            tool_error("The folder README.md/inner does not exist in the project.") },
        { R"({"pattern":"x","path":"README.md"})", tool_error("Choose a folder inside the open project.") },
        { R"({"pattern":"x","path":"src-link"})",
            tool_error("Linked files and folders cannot be opened in this editor.") },
        { R"({"pattern":"x","path":"../outside"})", tool_error("Choose a file or folder inside the open project.") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(call("search_files", c.input), c.expected) << c.input;
}

TEST_F(FileTools, SearchFilesRefusesBadPatterns)
{
    EXPECT_EQ(call("search_files", R"j({"pattern":"("})j"), tool_error("Invalid regular expression: missing ): ("));
    // The pattern contains a closing bracket followed by a quote, which would end a plain raw
    // string; the delimiter j prevents that. Look-ahead is refused as unsupported, not treated as
    // ordinary text.
    EXPECT_EQ(call("search_files", R"j({"pattern":"(?=x)"})j"),
        tool_error("Invalid regular expression: invalid perl operator: (?="));
    // Short to write but huge once the repetition is expanded, so the refusal comes from a limit
    // on the compiled size and not from the syntax.
    EXPECT_EQ(call("search_files", R"({"pattern":"\\pL{1000}"})"),
        tool_error("Invalid regular expression: pattern too large - compile failed"));
    EXPECT_EQ(call("search_files", R"({"pattern":"x","glob":"{a"})"),
        tool_error("Invalid glob: unclosed alternate group; missing '}'"));
}

TEST_F(FileTools, SearchMatchesEveryLineTheWholeTextSearchCouldSkip)
{
    // Anchors, empty lines, a final line without a line feed, matches spanning lines.
    p.write("a.txt", "alpha\n\nbeta\ngamma");
    struct Case {
        std::string_view pattern;
        std::string_view expected;
    };
    const Case cases[] = {
        { "^$", "a.txt:2: " },
        { "a$", "a.txt:1: alpha\na.txt:3: beta\na.txt:4: gamma" },
        { "^b", "a.txt:3: beta" },
        { "a\\sb", "No matches." },
        { "\\Abeta", "a.txt:3: beta" },
        { "(?s)a.b", "No matches." },
        { "[^x]*", "a.txt:1: alpha\na.txt:2: \na.txt:3: beta\na.txt:4: gamma" },
        { "mma\\z", "a.txt:4: gamma" },
    };
    for (const auto& c : cases) {
        // Built as a value and not parsed from text, so the backslashes in the patterns need no
        // second escaping.
        Json input = { { "pattern", c.pattern } };
        auto output = call_json("search_files", input);
        std::string expected(c.expected);
        EXPECT_EQ(output.content, expected) << c.pattern;
    }
}

TEST_F(FileTools, SearchStopsAtTheTwoHundredthMatchAndCutsLongLines)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "match " + std::to_string(i) + "\n";
    p.write("m.txt", text);
    auto output = call("search_files", R"({"pattern":"match"})");
    EXPECT_TRUE(output.content.ends_with("m.txt:200: match 199\n[Stopped at 200 matches. Use a narrower pattern.]"));
    // The tab and blank in front are trimmed before the cut, so 300 characters of z remain.
    p.write("m.txt", "\t " + std::string(400, 'z') + "\xE2\x94\x80\n");
    EXPECT_EQ(call("search_files", R"({"pattern":"z"})"), tool_success("m.txt:1: " + std::string(300, 'z')));
}

TEST_F(FileTools, ABacktrackingKillerPatternReturnsAtOnce)
{
    std::string text;
    // 200 lines of 5002 bytes make 1,000,400, just under 1 MiB, so the file is really searched.
    // The b at each end makes both patterns fail only after the long run of a.
    for (int i = 0; i < 200; ++i)
        text += std::string(5000, 'a') + "b\n";
    p.write("a.txt", text);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(call("search_files", R"j({"pattern":"(a+)+$"})j"), tool_success("No matches."));
    EXPECT_EQ(call("search_files", R"j({"pattern":"(a|aa)+c"})j"), tool_success("No matches."));
    // A backtracking engine would need longer than the universe has; a linear one needs milliseconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST_F(FileTools, FileChangesGoThroughTheEditorsSaver)
{
    p.write("build.sh", "echo one\n");
    ::chmod(p.at("build.sh").c_str(), 0751);
    EXPECT_EQ(
        call("edit_file", R"({"path":"build.sh","old_text":"one","new_text":"two"})"), tool_success("Saved build.sh."));
    EXPECT_EQ(p.contents("build.sh"), "echo two\n");
    struct stat info { };
    ::stat(p.at("build.sh").c_str(), &info);
    // The mask removes the file type, which the mode field also carries. 0751 is an unusual value
    // that a newly created file would hardly get by default.
    EXPECT_EQ(info.st_mode & 07777, 0751u); // the permission bits survive the agent's edit

    // The docs folder does not exist yet, so the save has to create it as well.
    EXPECT_EQ(
        call("write_file", R"({"path":"docs/notes.md","content":"hello\n"})"), tool_success("Saved docs/notes.md."));
    EXPECT_EQ(p.contents("docs/notes.md"), "hello\n");
}

TEST_F(FileTools, AChangeBetweenPreparationAndSaveIsRefused)
{
    p.write("a.txt", "first\n");
    auto prepared = prepare_tool_call(
        "edit_file", *parse_json(R"({"path":"a.txt","old_text":"first","new_text":"mine"})"), *p.project);
    ASSERT_TRUE(prepared);
    // The prepared call still rests on the old content. Saving it now would wipe out this newer
    // text, so it must be refused and the file left as it is.
    p.write("a.txt", "theirs\n");
    EXPECT_EQ(execute_tool_call(*prepared, p.project, std::nullopt, runtime::CancellationToken()),
        tool_error("The file changed on disk. Your edits are still here. Copy them before reloading the file."));
    EXPECT_EQ(p.contents("a.txt"), "theirs\n");

    // No file of this name exists at preparation, so the call is prepared as a new file. One that
    // appears before the save must not be replaced.
    auto fresh = prepare_tool_call("write_file", *parse_json(R"({"path":"new/b.txt","content":"mine"})"), *p.project);
    ASSERT_TRUE(fresh);
    p.write("new/b.txt", "appeared");
    EXPECT_EQ(execute_tool_call(*fresh, p.project, std::nullopt, runtime::CancellationToken()),
        tool_error("A file or folder with this name already exists. Choose another name."));
    EXPECT_EQ(p.contents("new/b.txt"), "appeared");
}

TEST_F(FileTools, StopDoesNotInterruptAFileTool)
{
    p.write("a.txt", "x\n");
    runtime::CancellationToken stop;
    // Cancelled before the call even starts, the strictest case: the file is still read in full,
    // unlike a command, which a stop ends.
    stop.cancel();
    auto prepared = prepare_tool_call("read_file", *parse_json(R"({"path":"a.txt"})"), *p.project);
    EXPECT_EQ(execute_tool_call(*prepared, p.project, std::nullopt, stop), tool_success("     1\tx\n"));
}

} // namespace
} // namespace lv::agent::tools
