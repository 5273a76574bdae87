/*
 * Checks that a save replaces a file as a whole or leaves it as it was. A save takes the revision
 * the caller last read, rejects bad content, compares the revision with the file on disk, writes a
 * temporary file, then looks at the target again before replacing it. save_text_file_observed runs
 * a callback with the temporary file's name between the writing and that second look, which lets
 * the tests inspect the file or change the target at that moment. The last test kills a separate
 * saving process to check the same promise without any cleanup.
 */
#include "project_fixture.hpp"
#include "workspace/file_saver.hpp"

#include <csignal>
#include <gmock/gmock.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

namespace lv::testing {
namespace {

using workspace::content_revision;
using workspace::read_text_file;
using workspace::save_text_file;
using workspace::save_text_file_observed;

const std::string changed_message
    = "The file changed on disk. Your edits are still here. Copy them before reloading the file.";
const std::string read_only_message = "This file is read-only. Change its permissions outside the app before saving.";
const std::string bad_content_message = "Save UTF-8 text without null bytes, up to 1 MiB.";
// Comes from the second look at the target, after the temporary file is written; changed_message
// comes from the first comparison.
const std::string changed_while_saving_message
    = "The file changed on disk while saving. Your edits are still here; copy them before reloading.";
constexpr std::size_t mib = 1024 * 1024;

class FileSaver : public ProjectFixture {
protected:
    // Names of leftover temporary save files anywhere in the project.
    std::vector<std::string> temp_files() const
    {
        std::vector<std::string> found;
        // Walks subfolders too and matches the prefix alone, so a leftover is found wherever in
        // the project the save put it.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root()))
            if (entry.path().filename().string().starts_with(".lumavell-save-")) found.push_back(entry.path());
        return found;
    }
};

TEST_F(FileSaver, SavesWhenTheRevisionIsCurrent)
{
    write("src/main.rs", "old");
    auto saved = save_text_file(project, "src/main.rs", "new text", content_revision("old"));
    ASSERT_TRUE(saved) << saved.error().diagnostic();
    EXPECT_EQ(saved->path, "src/main.rs");
    EXPECT_EQ(saved->content, "new text");
    EXPECT_EQ(saved->revision, content_revision("new text"));
    EXPECT_FALSE(saved->warning);
    EXPECT_EQ(contents("src/main.rs"), "new text");
    // A fresh read must agree with the returned revision, since a caller can pass that one to its
    // next save without reading again.
    EXPECT_EQ(read_text_file(project, "src/main.rs")->revision, saved->revision);
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(FileSaver, RefusesAndKeepsTheFileInEachFailureCase)
{
    struct Case {
        std::string name;
        std::string content;
        bool stale;
        unsigned mode;
        std::string expected;
    };
    // Rows with two faults show which check wins: "nul-stale" reports the content, so content is
    // checked before the revision, and "read-only-stale" reports the change, so the revision is
    // checked before the permissions.
    const Case cases[] = {
        { "stale", "new", true, 0644, changed_message },
        { "read-only", "new", false, 0444, read_only_message },
        { "read-only-stale", "new", true, 0444, changed_message },
        { "nul", std::string("a\0b", 3), false, 0644, bad_content_message },
        { "nul-stale", std::string("\0", 1), true, 0644, bad_content_message },
        { "too-big", std::string(mib + 1, 'x'), false, 0644, bad_content_message },
        { "not-utf8", "caf\xe9", false, 0644, bad_content_message },
    };
    for (const auto& c : cases) {
        write(c.name, "old");
        chmod(at(c.name).c_str(), c.mode);
        auto revision = content_revision(c.stale ? "older" : "old");
        EXPECT_EQ(outcome(save_text_file(project, c.name, c.content, revision)), c.expected) << c.name;
        EXPECT_EQ(contents(c.name), "old") << c.name;
        EXPECT_EQ(mode(c.name), c.mode) << c.name;
    }
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(FileSaver, SavesAtTheSizeLimitAndKeepsAByteOrderMark)
{
    write("big", "");
    std::string content(mib, 'x');
    ASSERT_EQ(outcome(save_text_file(project, "big", content, content_revision(""))), "ok");
    EXPECT_EQ(contents("big").size(), mib);

    std::string bom = "\xef\xbb\xbfhello";
    write("bom.txt", bom);
    auto read = read_text_file(project, "bom.txt");
    // The mark is part of the content that was read, so adding "!" gives nine bytes: three of
    // mark, five of text and the new one.
    ASSERT_EQ(outcome(save_text_file(project, "bom.txt", read->content + "!", read->revision)), "ok");
    EXPECT_EQ(contents("bom.txt"), bom + "!");
}

TEST_F(FileSaver, NeverCreatesAFile)
{
    write("gone.txt", "old");
    std::filesystem::remove(at("gone.txt"));
    // The revision is right for the removed content, so the missing file is the sole reason to
    // refuse.
    auto saved = save_text_file(project, "gone.txt", "new", content_revision("old"));
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().is(AppError::Kind::FileSystem));
    EXPECT_FALSE(std::filesystem::exists(at("gone.txt")));
    EXPECT_EQ(outcome(save_text_file(project, "", "new", content_revision(""))), "Choose a regular text file.");
}

TEST_F(FileSaver, KeepsThePermissionBits)
{
    // 0664 matters because under a usual umask of 022 a mode given at creation would end up as
    // 0644; the bits have to be set afterwards.
    for (unsigned m : { 0755u, 0600u, 0640u, 0664u }) {
        std::string name = "mode-" + std::to_string(m);
        write(name, "#!/bin/sh\n");
        chmod(at(name).c_str(), m);
        ASSERT_EQ(
            outcome(save_text_file(project, name, "#!/bin/sh\necho hi\n", content_revision("#!/bin/sh\n"))), "ok");
        EXPECT_EQ(mode(name), m) << name;
    }
}

TEST_F(FileSaver, RefusesALinkAndLeavesItIntact)
{
    write("target.txt", "old");
    link("alias.txt", "target.txt");
    EXPECT_EQ(outcome(save_text_file(project, "alias.txt", "new", content_revision("old"))),
        "Linked files and folders cannot be opened in this editor.");
    // A rename over the name would have turned the link into a regular file, and writing through
    // it would have changed target.txt.
    EXPECT_TRUE(std::filesystem::is_symlink(at("alias.txt")));
    EXPECT_EQ(contents("target.txt"), "old");
}

TEST_F(FileSaver, TemporaryFileIsPrivateUntilItTakesTheTargetsMode)
{
    write("script.sh", "old");
    chmod(at("script.sh").c_str(), 0750);
    std::string seen_name;
    unsigned seen_mode = 0;
    std::string seen_content;
    auto saved
        = save_text_file_observed(project, "script.sh", "new", content_revision("old"), [&](const std::string& temp) {
              seen_name = temp;
              seen_mode = mode(temp);
              seen_content = contents(temp);
          });
    ASSERT_TRUE(saved);
    // The random part is a version 4 UUID: its third group starts with 4 and its fourth with 8, 9,
    // a or b.
    EXPECT_THAT(seen_name,
        ::testing::MatchesRegex(
            "\\.lumavell-save-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.tmp"));
    // By the time the callback runs the new content is complete and the target's mode is already
    // applied, so the file that takes over the name is finished.
    EXPECT_EQ(seen_mode, 0750u);
    EXPECT_EQ(seen_content, "new");
    EXPECT_FALSE(std::filesystem::exists(at(seen_name)));
}

TEST_F(FileSaver, AChangeBetweenTheTwoReadsIsRefused)
{
    write("notes.md", "old");
    // The given revision matches "old", so the first comparison passes; the callback then writes
    // "theirs", which the second one must catch rather than overwrite.
    auto saved = save_text_file_observed(
        project, "notes.md", "mine", content_revision("old"), [&](const std::string&) { write("notes.md", "theirs"); });
    EXPECT_EQ(outcome(saved), changed_while_saving_message);
    EXPECT_EQ(contents("notes.md"), "theirs");
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(FileSaver, FailuresOfTheRecheckRemoveTheTemporaryFile)
{
    struct Case {
        std::string name;
        std::function<void(FileSaver&)> change;
        std::string expected;
    };
    const Case cases[] = {
        { "removed", [](FileSaver& f) { std::filesystem::remove(f.at("removed")); }, file_system_message },
        { "now-a-folder",
            [](FileSaver& f) {
                std::filesystem::remove(f.at("now-a-folder"));
                f.folder("now-a-folder");
            },
            "Choose a regular text file." },
        { "now-a-link",
            [](FileSaver& f) {
                std::filesystem::remove(f.at("now-a-link"));
                f.link("now-a-link", f.outside());
            },
            "Linked files and folders cannot be opened in this editor." },
    };
    for (const auto& c : cases) {
        write(c.name, "old");
        auto saved = save_text_file_observed(
            project, c.name, "new", content_revision("old"), [&](const std::string&) { c.change(*this); });
        EXPECT_EQ(outcome(saved), c.expected) << c.name;
    }
    EXPECT_TRUE(temp_files().empty());
}

// A saver killed at any moment leaves the target as one complete version or the other.
TEST_F(FileSaver, AKilledSaveNeverLeavesATruncatedTarget)
{
    // Length and letter both differ, so a cut or mixed file equals neither version.
    const std::string first(300 * 1024, 'a');
    const std::string second(200 * 1024, 'b');
    write("data.txt", first);
    std::mt19937 random(11);
    int killed_mid_run = 0;
    for (int round = 0; round < 25; ++round) {
        std::string program = WORKSPACE_SAVE_LOOP;
        std::string folder = root().string();
        char* argv[] = { program.data(), folder.data(), nullptr };
        pid_t child;
        ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 60));
        kill(child, SIGKILL);
        int status = 0;
        // Reaping the child before reading makes sure it no longer writes. Leftover temporary
        // files are not checked, since SIGKILL gives no chance to remove them.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) ++killed_mid_run;
        std::string now = contents("data.txt");
        ASSERT_TRUE(now == first || now == second) << "round " << round << ": " << now.size() << " bytes";
    }
    // A child that had exited by itself would test nothing; at least one has to be stopped by the
    // signal.
    EXPECT_GT(killed_mid_run, 0);
}

} // namespace
} // namespace lv::testing
