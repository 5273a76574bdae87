/*
 * Checks how prepare_tool_call turns a tool name and JSON input into either a typed call or a
 * refusal text for the model. The fixture fills a project folder with files of different line
 * endings, sizes and links, and its helpers parse the JSON, make the call and unpack one of the
 * two outcomes. File changes come back as new content, a base revision and a diff, and a last test
 * checks that preparing them leaves the disk as it was. Path normalization is tested by itself, on
 * plain strings without a project.
 */
#include "agent/tools/prepare_tool_call.hpp"
#include "agent/tools/tool_paths.hpp"
#include "tool_fixture.hpp"
#include "workspace/open_project.hpp"

#include <gtest/gtest.h>

namespace lv::agent::tools {
namespace {

using testing::ToolProject;

// GoogleTest builds a new fixture object and runs SetUp for each test, so a file added in one test
// isn't relied on by another.
class PrepareToolCall : public ::testing::Test {
protected:
    void SetUp() override
    {
        p.write("lf.txt", "one\ntwo\nthree\n");
        p.write("crlf.txt", "one\r\ntwo\r\nthree\r\n");
        p.write("mixed.txt", "a\nb\r\nc\n");
        p.write("xxx.txt", "x x x\n");
        p.write("aaa.txt", "aaa");
        // The explicit length 3 keeps the zero byte; without it the string would end after "a" and
        // the file would be plain text.
        p.write("binary.bin", std::string("a\0b", 3));
        // 1048577 bytes is 1 MiB plus one, the smallest size over the editor's limit.
        p.write("big.txt", std::string(1048577, 'b'));
        p.write(".git/config", "[core]\n");
        p.write(".gitignore", "build/\n");
        p.folder("outside");
        // A second way into .git under a harmless name, so the refusal can't depend on the
        // spelling of the path alone.
        p.link("lnk", p.at(".git"));
        // Leads out of the project. The target folder is made on the next line, which works
        // because a symbolic link may exist before its target does.
        p.link("sub", p.temp / "elsewhere");
        std::filesystem::create_directories(p.temp / "elsewhere");
        p.link("file-link.txt", p.at("lf.txt"));
    }

    // Takes the input as JSON text, the way the tables write it, and returns the result untouched.
    std::expected<PreparedToolCall, std::string> prepare(std::string_view name, std::string_view input)
    {
        auto json = parse_json(input);
        EXPECT_TRUE(json) << input;
        // Text that doesn't parse has already failed the check above; a null value is passed on so
        // that the test can continue.
        return prepare_tool_call(name, json ? *json : Json(), *p.project);
    }

    // For calls that must be refused. If one is accepted, the placeholder text differs from any
    // expected message, so the comparison fails too.
    std::string message(std::string_view name, std::string_view input)
    {
        auto result = prepare(name, input);
        EXPECT_FALSE(result) << name << " " << input;
        return result ? std::string("<prepared>") : result.error();
    }

    // For calls that must succeed with the variant member T, which needs a default constructor.
    template <class T> T prepared(std::string_view name, std::string_view input)
    {
        auto result = prepare(name, input);
        EXPECT_TRUE(result) << name << " " << input << ": " << (result ? "" : result.error());
        // std::get would throw on another member and dereferencing a failed result is not allowed,
        // so both cases give a default T to compare.
        if (!result || !std::holds_alternative<T>(*result)) return T {};
        return std::get<T>(*result);
    }

    ToolProject p;
};

// The whole text is compared, since the model reads it to correct its next call. A changed wording
// in the code needs the same change here.
TEST_F(PrepareToolCall, RefusalsGiveTheTextsForTheModel)
{
    struct Case {
        std::string_view tool;
        std::string_view input;
        std::string expected;
    };
    std::string git = "Changing files inside .git is not allowed. Use run_command with git instead.";
    // Some rows depend on the order of checks: "lnk" gets the .git text and not the one about
    // linked files, so the .git check decides first. The limit 18446744073709551616 is one past
    // the largest unsigned 64-bit value and is refused, while a merely large limit is clamped. A
    // replace_all of "true" is a string, not a boolean, so it counts as unset and the three
    // matches of "x" are still refused.
    const Case cases[] = {
        { "Read_File", R"({"path":"a"})", "There is no tool named Read_File." },
        { "grep", "{}", "There is no tool named grep." },
        { "read_file", "null", "Missing the path string." },
        { "read_file", "[]", "Missing the path string." },
        { "read_file", R"("lf.txt")", "Missing the path string." },
        { "read_file", R"({"path":null})", "Missing the path string." },
        { "read_file", R"({"path":5})", "Missing the path string." },
        { "read_file", R"({"path":"a","offset":-1})", "offset must be a positive whole number." },
        { "read_file", R"({"path":"a","offset":1.5})", "offset must be a positive whole number." },
        { "read_file", R"({"path":"a","offset":1e3})", "offset must be a positive whole number." },
        { "read_file", R"({"path":"a","offset":"5"})", "offset must be a positive whole number." },
        { "read_file", R"({"path":"a","limit":true})", "limit must be a positive whole number." },
        { "read_file", R"({"path":"a","limit":18446744073709551616})", "limit must be a positive whole number." },
        { "find_files", R"({"pattern":7})", "Missing the pattern string." },
        { "search_files", R"({"path":"src"})", "Missing the pattern string." },
        { "run_command", R"({})", "Missing the command string." },
        { "run_command", R"({"command":"  \n\t "})", "Give a command of up to 16 KiB." },
        { "run_command", R"({"command":"ls","timeout_seconds":-5})",
            "timeout_seconds must be a positive whole number." },
        { "run_command", R"({"command":"echo \u200bhi"})",
            "The command contains the invisible character U+200B. Write it without hidden characters." },
        { "run_command", R"({"command":"rm -rf build\u0000 /"})",
            "The command contains the invisible character U+0000. Write it without hidden characters." },
        { "run_command", R"({"command":"echo \u202ehi"})",
            "The command contains the invisible character U+202E. Write it without hidden characters." },
        { "write_file", R"({"path":"a\u2066.txt","content":"x"})",
            "The path contains the invisible character U+2066. Write it without hidden characters." },
        { "write_file", R"({"path":"a.txt","content":"x\ufeff"})",
            "The content contains the invisible character U+FEFF. Write it without hidden characters." },
        { "write_file", R"({"path":"a.txt","content":"x\u0000y"})",
            "The content contains the invisible character U+0000. Write it without hidden characters." },
        { "write_file", R"({"path":"a.txt"})", "Missing the content string." },
        { "write_file", R"({"path":".git/hooks/pre-commit","content":"x"})", git },
        { "write_file", R"({"path":".GIT/config","content":"x"})", git },
        { "write_file", R"({"path":"a/.Git/x","content":"x"})", git },
        { "write_file", R"({"path":"lnk/hooks/new","content":"x"})", git },
        { "write_file", R"({"path":"lnk","content":"x"})", git },
        { "edit_file", R"({"path":"lnk/config","old_text":"a","new_text":"b"})", git },
        { "edit_file", R"({"path":"lf.txt","old_text":"","new_text":"b"})",
            "old_text is empty. Use write_file to create a file." },
        { "edit_file", R"({"path":"lf.txt","new_text":"b"})", "Missing the old_text string." },
        { "edit_file", R"({"path":"lf.txt","old_text":"one"})", "Missing the new_text string." },
        { "edit_file", R"({"path":"lf.txt","old_text":"four","new_text":"b"})",
            "old_text was not found in the file. Read the file again and copy the text exactly." },
        { "edit_file", R"({"path":"xxx.txt","old_text":"x","new_text":"y"})",
            "old_text appears 3 times. Include more surrounding text so it matches once, or set replace_all." },
        { "edit_file", R"({"path":"xxx.txt","old_text":"x","new_text":"y","replace_all":"true"})",
            "old_text appears 3 times. Include more surrounding text so it matches once, or set replace_all." },
        { "edit_file", R"({"path":"lf.txt","old_text":"one","new_text":"\u200fone"})",
            "The new text contains the invisible character U+200F. Write it without hidden characters." },
        { "edit_file", R"({"path":"missing.txt","old_text":"a","new_text":"b"})",
            "The project file operation failed. Check that the folder still exists and that you have permission to "
            "access it." },
        { "edit_file", R"({"path":"binary.bin","old_text":"a","new_text":"b"})",
            "This appears to be a binary file and cannot be edited here." },
        { "edit_file", R"({"path":"big.txt","old_text":"b","new_text":"c"})",
            "This file is larger than the editor's 1 MiB limit." },
        { "edit_file", R"({"path":"../x.txt","old_text":"a","new_text":"b"})",
            "Choose a file or folder inside the open project." },
        { "write_file", R"({"path":"file-link.txt","content":"x"})",
            "Linked files and folders cannot be opened in this editor." },
        { "write_file", R"({"path":"sub/new.txt","content":"x"})",
            "Linked files and folders cannot be opened in this editor." },
        { "write_file", R"({"path":"outside","content":"x"})", "Choose a regular text file." },
        { "write_file", R"({"path":"big.txt","content":"x"})", "This file is larger than the editor's 1 MiB limit." },
        { "write_file", R"({"path":"c:x.txt","content":"x"})", "Choose a file or folder inside the open project." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(message(c.tool, c.input), c.expected) << c.tool << " " << c.input;
}

// None of the paths here is created by SetUp, so preparing a read doesn't require the file to
// exist.
TEST_F(PrepareToolCall, ReadingVariantsTakeDefaultsAndClamps)
{
    struct Case {
        std::string_view input;
        // Holds path, offset and limit in that order.
        ReadFile expected;
    };
    // Missing or null numbers take the defaults, offset 1 and limit 2000. Zero is raised to 1, and
    // a limit above 2000 is lowered to it: 5000 and the largest unsigned 64-bit value both end at
    // 2000.
    const Case cases[] = {
        { R"({"path":"src/a.rs"})", { "src/a.rs", 1, 2000 } },
        { R"({"path":"a","offset":0,"limit":0})", { "a", 1, 1 } },
        { R"({"path":"a","offset":null,"limit":5000})", { "a", 1, 2000 } },
        { R"({"path":"a","offset":-0,"limit":18446744073709551615})", { "a", 1, 2000 } },
        { R"({"path":"a","offset":7,"limit":2000})", { "a", 7, 2000 } },
        { R"({"path":"sp\u200bace"})", { "sp\u200bace", 1, 2000 } }, // hidden characters pass for reading
    };
    for (const auto& c : cases)
        EXPECT_EQ(prepared<ReadFile>("read_file", c.input), c.expected) << c.input;

    // list_files needs no input at all. Null, or a path that isn't a string, gives the empty path,
    // which is also the normalized form of the project folder itself. read_file refuses the same
    // inputs.
    EXPECT_EQ(prepared<ListFiles>("list_files", "null"), ListFiles { "" });
    EXPECT_EQ(prepared<ListFiles>("list_files", R"({"path":7})"), ListFiles { "" });
    EXPECT_EQ(prepared<ListFiles>("list_files", R"({"path":"./src/"})"), ListFiles { "src" });
    // The spaces around the pattern survive; unlike a path or a command, a pattern isn't trimmed.
    EXPECT_EQ(prepared<FindFiles>("find_files", R"({"pattern":" **/*.rs "})"), FindFiles { " **/*.rs " });
    // The path is normalized from "src/" to "src", while the pattern "(" is handed on as it is.
    EXPECT_EQ(prepared<SearchFiles>("search_files", R"({"pattern":"(","path":"src/","glob":"*.c","ignore_case":true})"),
        (SearchFiles { "(", "src", "*.c", true }));
    // Optional fields of the wrong type are dropped without an error: glob 3 becomes nullopt and
    // ignore_case "yes" becomes false.
    EXPECT_EQ(prepared<SearchFiles>("search_files", R"({"pattern":"x","glob":3,"ignore_case":"yes"})"),
        (SearchFiles { "x", "", std::nullopt, false }));
}

TEST_F(PrepareToolCall, CommandsAreTrimmedAndBounded)
{
    // Trimming covers Unicode white space such as U+3000 as well as ASCII. With no timeout given,
    // 120 seconds is used.
    EXPECT_EQ(prepared<RunCommand>("run_command", R"({"command":"\u3000 ls -la \n"})"), (RunCommand { "ls -la", 120 }));
    // The timeout is clamped to 1 through 600 seconds: 0 becomes 1 here and 601 becomes 600 below.
    // A negative value is refused instead.
    EXPECT_EQ(prepared<RunCommand>("run_command", R"({"command":"ls","timeout_seconds":0})"), (RunCommand { "ls", 1 }));
    EXPECT_EQ(
        prepared<RunCommand>("run_command", R"({"command":"ls","timeout_seconds":601})"), (RunCommand { "ls", 600 }));
    std::string exact(16384, 'a');
    // The raw text is 16388 bytes, over the limit of 16384. It passes because the length is
    // measured after the two spaces and two newlines are trimmed.
    Json input = { { "command", "  " + exact + "\n\n" } };
    auto ok = prepare_tool_call("run_command", input, *p.project);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::get<RunCommand>(*ok).command, exact);
    // One byte more, with nothing to trim, is 16385 bytes and is refused.
    input["command"] = exact + "a";
    EXPECT_EQ(prepare_tool_call("run_command", input, *p.project).error(), "Give a command of up to 16 KiB.");
    // Only the ends are trimmed; a newline inside quotes is part of the command and must survive.
    input["command"] = std::string("echo \"two\nlines\"");
    EXPECT_EQ(
        std::get<RunCommand>(*prepare_tool_call("run_command", input, *p.project)).command, "echo \"two\nlines\"");
}

// A pure string function: it tidies a path but refuses nothing. ".." comes back unchanged, and it
// is prepare_tool_call that turns away paths outside the project.
TEST(NormalizeToolPath, BringsPathsIntoProjectRelativeForm)
{
    struct Case {
        std::string_view project;
        std::string_view tool;
        std::string_view expected;
    };
    // In the first row backslashes become slashes, the project prefix is matched without regard to
    // case and removed, and "src/a.rs" remains. Only leading "./" parts are dropped, so
    // "./src/./a.rs" keeps its inner one.
    const Case cases[] = {
        { "/home/u/proj", "/HOME/U/PROJ\\src\\a.rs", "src/a.rs" },
        { "/home/u/proj/", "/home/u/proj", "" },
        { "/home/u/proj", "/home/u/proj/", "" },
        { "/home/u/proj", " \t./src/./a.rs\n", "src/./a.rs" },
        { "/home/u/proj", ".", "" },
        { "/home/u/proj", "./", "" },
        { "/home/u/proj", "././x", "x" },
        { "/home/u/proj", ".//x", "/x" }, // slashes uncovered by "./" stay
        { "/home/u/proj", "//src//", "src" },
        { "/home/u/proj", "src/", "src" },
        // A sibling whose name merely begins with the project's keeps its path; on this platform a
        // leading slash is then taken as relative to the project, and the path rules see the rest.
        { "/home/u/proj", "/home/u/project-other/x", "home/u/project-other/x" },
        { "C:\\Users\\u\\proj", "c:/users/U/proj/src/x", "src/x" },
        { "C:\\Users\\u\\proj", "D:\\other\\x", "D:/other/x" },
        { "", "/a", "a" },
        { "/p", "..", ".." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_tool_path(c.project, c.tool), c.expected) << c.tool;
}

TEST_F(PrepareToolCall, AbsolutePathInsideTheProjectIsAccepted)
{
    // Built as a Json value because the project folder is known only at run time.
    Json input = { { "path", p.root().string() + "/lf.txt" }, { "old_text", "two" }, { "new_text", "2" } };
    auto change = prepare_tool_call("edit_file", input, *p.project);
    // ASSERT stops the test here, since reading the value of a refused call below would not be
    // valid.
    ASSERT_TRUE(change) << change.error();
    EXPECT_EQ(std::get<FileChange>(*change).path, "lf.txt");
}

TEST_F(PrepareToolCall, EditsMatchLineEndingsAndCountOccurrences)
{
    // The file uses CRLF, so "one\ntwo" is searched as "one\r\ntwo" and the replacement is
    // converted in the same way. Without that, text sent with plain newlines could never match
    // across lines.
    auto crlf = prepared<FileChange>("edit_file", R"({"path":"crlf.txt","old_text":"one\ntwo","new_text":"1\n2"})");
    EXPECT_EQ(crlf.new_content, "1\r\n2\r\nthree\r\n");
    // The revision is that of the content before the edit, so it identifies the text the change
    // was based on.
    EXPECT_EQ(crlf.base_revision, workspace::content_revision("one\r\ntwo\r\nthree\r\n"));
    EXPECT_EQ(crlf.diff, "--- crlf.txt\n+++ crlf.txt\n@@ -1,3 +1,3 @@\n-one\r\n-two\r\n+1\r\n+2\r\n three\r\n");

    // A mixed file counts as CRLF: the model's lines are CRLF lines there, so only those match.
    auto mixed = prepared<FileChange>("edit_file", R"({"path":"mixed.txt","old_text":"b\n","new_text":"B\nb2\n"})");
    // Conversion applies to the model's text, not to the rest of the file: "a" and "c" keep their
    // plain newlines.
    EXPECT_EQ(mixed.new_content, "a\nB\r\nb2\r\nc\n");
    EXPECT_EQ(message("edit_file", R"({"path":"mixed.txt","old_text":"a\n","new_text":"A"})"),
        "old_text was not found in the file. Read the file again and copy the text exactly.");

    // In an LF file "\r\n" becomes "\n", but a lone "\r" is not a line ending here and stays as
    // sent.
    auto lone_cr = prepared<FileChange>("edit_file", R"({"path":"lf.txt","old_text":"two","new_text":"2\r3\r\n4"})");
    EXPECT_EQ(lone_cr.new_content, "one\n2\r3\n4\nthree\n");

    // "aa" fits "aaa" at positions 0 and 1, but the search resumes after a match, so it counts
    // once and needs no replace_all. The first two letters become "b" and the last "a" remains.
    auto overlapping = prepared<FileChange>("edit_file", R"({"path":"aaa.txt","old_text":"aa","new_text":"b"})");
    EXPECT_EQ(overlapping.new_content, "ba");

    auto all
        = prepared<FileChange>("edit_file", R"({"path":"xxx.txt","old_text":"x","new_text":"yy","replace_all":true})");
    EXPECT_EQ(all.new_content, "yy yy yy\n");

    // An edit that changes nothing is accepted, and its empty diff shows it.
    auto same = prepared<FileChange>("edit_file", R"({"path":"lf.txt","old_text":"two","new_text":"two"})");
    EXPECT_EQ(same.diff, "");
    EXPECT_EQ(same.new_content, "one\ntwo\nthree\n");
}

TEST_F(PrepareToolCall, WritesOfNewAndExistingFiles)
{
    auto fresh = prepared<FileChange>("write_file", R"({"path":"docs/new/a.md","content":"x\r\ny\r\n"})");
    EXPECT_EQ(fresh.path, "docs/new/a.md");
    EXPECT_EQ(fresh.new_content, "x\r\ny\r\n"); // a new file keeps what was sent
    // No file existed, so there is no revision to base the change on.
    EXPECT_EQ(fresh.base_revision, std::nullopt);
    EXPECT_EQ(fresh.diff, "--- docs/new/a.md\n+++ docs/new/a.md\n@@ -0,0 +1,2 @@\n+x\r\n+y\r\n");

    // Overwriting keeps the line endings of the existing file, whichever kind the model sent: to
    // CRLF here and to LF in the next call.
    auto onto_crlf = prepared<FileChange>("write_file", R"({"path":"crlf.txt","content":"a\nb"})");
    EXPECT_EQ(onto_crlf.new_content, "a\r\nb");
    auto onto_lf = prepared<FileChange>("write_file", R"({"path":"lf.txt","content":"a\r\nb\r\n"})");
    EXPECT_EQ(onto_lf.new_content, "a\nb\n");
    EXPECT_TRUE(onto_lf.base_revision);

    // The .git rule compares whole path components, so names that merely begin with ".git" can be
    // written.
    auto gitignore = prepared<FileChange>("write_file", R"({"path":".gitignore","content":"dist/\n"})");
    EXPECT_EQ(gitignore.path, ".gitignore");
    auto gitx = prepared<FileChange>("write_file", R"({"path":".gitx/a","content":"x"})");
    EXPECT_EQ(gitx.path, ".gitx/a");
}

TEST_F(PrepareToolCall, ContentSizeLimits)
{
    // Exactly 1 MiB passes the size check and reaches the diff check, which reports 1048576 / 1024
    // = 1024 KiB.
    Json input = { { "path", "new.txt" }, { "content", std::string(1048576, 'a') } };
    // A diff of a 1 MiB file is far beyond the review limit; the size check comes first only for
    // content beyond 1 MiB.
    EXPECT_EQ(prepare_tool_call("write_file", input, *p.project).error(),
        "This change is too large to review in one step (1024 KiB of diff). Make it in smaller edits of up to 64 KiB "
        "each.");
    input["content"] = std::string(1048577, 'a');
    EXPECT_EQ(
        prepare_tool_call("write_file", input, *p.project).error(), "The content is larger than the 1 MiB file limit.");
    // Growth by CRLF conversion beyond 1 MiB is refused before the user is asked.
    p.write("small-crlf.txt", "a\r\n");
    // The file must exist with CRLF first, as a new file would keep its plain newlines. The 600000
    // newlines fit the limit as sent but become 1200000 bytes, more than 1048576.
    input = { { "path", "small-crlf.txt" }, { "content", std::string(600000, '\n') } };
    EXPECT_EQ(
        prepare_tool_call("write_file", input, *p.project).error(), "The content is larger than the 1 MiB file limit.");
}

// Builds a diff of exactly 65536 bytes, which is accepted, then one of 65537, which is not.
TEST_F(PrepareToolCall, DiffSizeBoundary)
{
    // "--- d.txt\n+++ d.txt\n" is 20 bytes, the hunk header follows, then "+" and each line.
    std::string content;
    // Each line is 1023 letters and a newline, 1024 bytes in the file and 1025 in the diff with
    // its "+".
    for (int i = 0; i < 63; ++i)
        content += std::string(1023, 'q') + "\n";
    // 20 for the file headers, 17 for the hunk header and 63 * 1025 = 64575 for the lines give
    // 64612. The header says 64 because the last line is added below.
    std::size_t used = 20 + std::string("@@ -0,0 +1,64 @@\n").size() + 63 * 1025;
    // 65536 - 64612 - 2 leaves 922 letters for the last line.
    std::size_t last_line = 65536 - used - 2; // "+" and "\n"
    Json exact = { { "path", "d.txt" }, { "content", content + std::string(last_line, 'q') + "\n" } };
    auto accepted = prepare_tool_call("write_file", exact, *p.project);
    ASSERT_TRUE(accepted) << accepted.error();
    EXPECT_EQ(std::get<FileChange>(*accepted).diff.size(), 65536u);
    // One letter more puts the diff a byte over the limit. The message still says 64 KiB, as the
    // size is shown in whole KiB.
    exact["content"] = content + std::string(last_line + 1, 'q') + "\n";
    EXPECT_EQ(prepare_tool_call("write_file", exact, *p.project).error(),
        "This change is too large to review in one step (64 KiB of diff). Make it in smaller edits of up to 64 KiB "
        "each.");
}

TEST_F(PrepareToolCall, NothingOnDiskChanges)
{
    // Lists each path with its size, sorted because find promises no order. A new folder would
    // show up as well as a changed file: writing the edit below would shrink lf.txt from 14 to 12
    // bytes.
    auto before = p.run("find . -printf '%p %s\\n' | sort");
    prepare("write_file", R"({"path":"docs/deep/new.md","content":"x"})");
    prepare("edit_file", R"({"path":"lf.txt","old_text":"one","new_text":"1"})");
    EXPECT_EQ(p.run("find . -printf '%p %s\\n' | sort"), before);
}

} // namespace
} // namespace lv::agent::tools
