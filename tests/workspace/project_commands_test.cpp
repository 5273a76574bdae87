// The project and file commands through the real harness process: folder picks answered from
// LUMAVELL_TEST_PICK, the open project, audit rows in the real database and the broadcast.
#include "db/sqlite.hpp"
#include "support/harness_process.hpp"
#include "support/temp_folder.hpp"
#include "workspace/open_project.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace lv::testing {
namespace {

using workspace::content_revision;

// Answers a file command whose projectId is not the open project's, whether the id is made up,
// merely stored, or was open earlier.
const std::string changed_project = "The open project changed. Choose the file again.";
const std::string unavailable = "The workspace is unavailable. Restart the app and try again.";
const std::string database_message = "The local database could not complete this operation. Please retry.";
const std::string file_system_message = "The project file operation failed. Check that the folder still exists and "
                                        "that you have permission to access it.";

// Gives each test its own home folder with a small project P in it. Commands go through a harness
// process started on that home, while the helpers open the same database from the test process, so
// rows and triggers are handled from outside the program.
class ProjectCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        project = home / "P";
        home.write("P/src/main.rs", "fn main() {}\n");
        home.write("P/README.md", "# P\n");
        std::filesystem::create_directory(project / "docs");
    }

    // The pick is set in the environment at launch and stays fixed for that process. A test that
    // needs another folder starts a new harness, or picks a link and repoints it.
    std::unique_ptr<HarnessProcess> start(const std::string& pick)
    {
        return std::make_unique<HarnessProcess>(
            home.path(), std::map<std::string, std::string> { { "LUMAVELL_TEST_PICK", pick } });
    }

    db::Connection database() const
    {
        auto connection = db::Connection::open(home / ".lumavell/data.db");
        EXPECT_TRUE(connection) << connection.error();
        // The harness may be writing at the same time; wait up to five seconds for its lock
        // instead of failing at once.
        connection->set_busy_timeout(5000);
        return std::move(*connection);
    }

    // Every audit row as "actor|action|target|result", oldest first.
    std::vector<std::string> audit_rows() const
    {
        auto connection = database();
        // rowid follows insertion order here, which is what lets tests check that "requested"
        // comes before the outcome.
        auto statement = connection.prepare("SELECT actor, action, target, result FROM audit_log ORDER BY rowid");
        std::vector<std::string> rows;
        // The star unwraps the result of step() to its flag, which is false once the rows run out.
        while (*statement->step())
            rows.push_back(*statement->text(0) + "|" + *statement->text(1) + "|" + *statement->text(2) + "|"
                + *statement->text(3));
        return rows;
    }

    // Rows added since `before` rows were there.
    std::vector<std::string> new_rows(std::size_t before) const
    {
        auto rows = audit_rows();
        // The count is cumulative over the test: with four rows stored, new_rows(2) gives the
        // third and fourth. `before` must not exceed the number of rows.
        return std::vector<std::string>(rows.begin() + static_cast<std::ptrdiff_t>(before), rows.end());
    }

    // A trigger made here also acts on the running harness, because it is stored in the database
    // file. A failed ASSERT leaves this helper but not the calling test.
    void execute(const std::string& sql) const
    {
        auto connection = database();
        ASSERT_TRUE(connection.execute(sql));
    }

    int project_rows() const
    {
        auto connection = database();
        auto statement = connection.prepare("SELECT count(*) FROM projects");
        EXPECT_TRUE(*statement->step());
        return static_cast<int>(*statement->integer(0));
    }

    TempFolder home;
    std::filesystem::path project;
};

TEST_F(ProjectCommands, FileCommandsNeedTheOpenProject)
{
    auto harness = start(project.string());
    // Apart from the id these calls are valid, down to the right revision for README.md, so the
    // refusal can come from the id alone.
    const Json calls[] = {
        Json { { "cmd", "list_project_directory" }, { "args", { { "projectId", "nope" }, { "path", "" } } } },
        Json { { "cmd", "read_project_file" }, { "args", { { "projectId", "nope" }, { "path", "README.md" } } } },
        Json { { "cmd", "save_project_file" },
            { "args",
                { { "projectId", "nope" }, { "path", "README.md" }, { "content", "x" },
                    { "revision", content_revision("# P\n") } } } },
        Json { { "cmd", "create_project_entry" },
            { "args", { { "projectId", "nope" }, { "directory", "" }, { "name", "a.txt" }, { "kind", "file" } } } },
    };
    for (const auto& call : calls)
        EXPECT_EQ(error_text(harness->call(call["cmd"].get<std::string>(), call["args"])), changed_project)
            << call.dump();

    // A project that was only added is not the open one either.
    auto added = ok_value(harness->call("add_project"));
    EXPECT_EQ(error_text(harness->call("read_project_file", { { "projectId", added["id"] }, { "path", "README.md" } })),
        changed_project);
    // The id is checked before the "requested" row is written, so a refused project leaves no
    // trace in the log.
    EXPECT_TRUE(audit_rows().empty());
    EXPECT_EQ(read_file(project / "README.md"), "# P\n");
}

TEST_F(ProjectCommands, ChooseAndAddGiveOneStoredProject)
{
    auto harness = start(project.string());
    auto added = ok_value(harness->call("add_project"));
    EXPECT_EQ(harness->take_events(), 1);
    EXPECT_EQ(added["name"], "P");
    // add_project answers with links resolved, while choose_project answers with the path as it
    // was picked.
    EXPECT_EQ(added["path"], std::filesystem::canonical(project).string());

    auto chosen = ok_value(harness->call("choose_project"));
    EXPECT_EQ(harness->take_events(), 1);
    // The id from add_project comes back, so both commands find the same stored project for one
    // folder.
    EXPECT_EQ(chosen, (Json { { "id", added["id"] }, { "name", "P" }, { "path", project.string() } }));

    auto again = ok_value(harness->call("choose_project"));
    EXPECT_EQ(harness->take_events(), 1);
    EXPECT_EQ(again["id"], chosen["id"]);
    EXPECT_EQ(project_rows(), 1);
    EXPECT_TRUE(audit_rows().empty());

    auto listed = ok_value(harness->call("list_project_directory", { { "projectId", chosen["id"] }, { "path", "" } }));
    // Folders come before files: README.md is last although a plain byte sort would put "R" ahead
    // of "d" and "s".
    EXPECT_EQ(listed,
        (Json::array({ { { "name", "docs" }, { "path", "docs" }, { "kind", "directory" } },
            { { "name", "src" }, { "path", "src" }, { "kind", "directory" } },
            { { "name", "README.md" }, { "path", "README.md" }, { "kind", "file" } } })));
    EXPECT_EQ(harness->finish(), 0);
}

TEST_F(ProjectCommands, ReadCreateAndSaveWriteTheirAuditRows)
{
    auto harness = start(project.string());
    auto id = ok_value(harness->call("choose_project"))["id"];
    // Takes the event of the choose away, so the count at the end covers reads, saves and creates
    // alone.
    EXPECT_EQ(harness->take_events(), 1);
    const std::string p = project.string();

    auto read = ok_value(harness->call("read_project_file", { { "projectId", id }, { "path", "src/main.rs" } }));
    EXPECT_EQ(read,
        (Json { { "path", "src/main.rs" }, { "content", "fn main() {}\n" },
            { "revision", content_revision("fn main() {}\n") } }));
    EXPECT_TRUE(audit_rows().empty());

    auto saved = ok_value(harness->call("save_project_file",
        { { "projectId", id }, { "path", "src/main.rs" }, { "content", "fn main() { run(); }\n" },
            { "revision", read["revision"] } }));
    EXPECT_FALSE(saved.contains("warning"));
    EXPECT_EQ(saved["revision"], content_revision("fn main() { run(); }\n"));
    EXPECT_EQ(read_file(project / "src/main.rs"), "fn main() { run(); }\n");
    // The first row is written before the file is touched and the second once the outcome is
    // known, so an interrupted save would still leave its "requested" row.
    EXPECT_EQ(audit_rows(),
        (std::vector<std::string> {
            "user|file.save|" + p + " / src/main.rs|requested", "user|file.save|" + p + " / src/main.rs|success" }));

    // The stale revision of the first read.
    EXPECT_EQ(error_text(harness->call("save_project_file",
                  { { "projectId", id }, { "path", "src/main.rs" }, { "content", "lost" },
                      { "revision", read["revision"] } })),
        "The file changed on disk. Your edits are still here. Copy them before reloading the file.");
    EXPECT_EQ(read_file(project / "src/main.rs"), "fn main() { run(); }\n");
    // A stale revision is found by the save itself, after the first row, so it ends in "failed"
    // and not in silence.
    EXPECT_EQ(new_rows(2),
        (std::vector<std::string> {
            "user|file.save|" + p + " / src/main.rs|requested", "user|file.save|" + p + " / src/main.rs|failed" }));

    // Content over the limits: refused after its "requested" row.
    EXPECT_EQ(error_text(harness->call("save_project_file",
                  { { "projectId", id }, { "path", "README.md" }, { "content", std::string("a\0b", 3) },
                      { "revision", content_revision("# P\n") } })),
        "Save UTF-8 text without null bytes, up to 1 MiB.");
    EXPECT_EQ(new_rows(4),
        (std::vector<std::string> {
            "user|file.save|" + p + " / README.md|requested", "user|file.save|" + p + " / README.md|failed" }));

    auto created = ok_value(harness->call("create_project_entry",
        { { "projectId", id }, { "directory", "" }, { "name", "notes.md" }, { "kind", "file" } }));
    EXPECT_EQ(created, (Json { { "name", "notes.md" }, { "path", "notes.md" }, { "kind", "file" } }));
    EXPECT_TRUE(std::filesystem::is_regular_file(project / "notes.md"));
    auto folder = ok_value(harness->call("create_project_entry",
        { { "projectId", id }, { "directory", "docs" }, { "name", "guides" }, { "kind", "directory" } }));
    EXPECT_EQ(folder, (Json { { "name", "guides" }, { "path", "docs/guides" }, { "kind", "directory" } }));
    EXPECT_EQ(error_text(harness->call("create_project_entry",
                  { { "projectId", id }, { "directory", "" }, { "name", "con.txt" }, { "kind", "file" } })),
        "Choose a filename of 1–255 bytes without path separators or reserved characters.");
    // The target is the project path, " / ", then the directory, a slash and the name. An empty
    // directory therefore gives " / /notes.md" and "docs" gives " / docs/guides". The name con.txt
    // is refused after its "requested" row, so it is logged as failed.
    EXPECT_EQ(new_rows(6),
        (std::vector<std::string> { "user|file.create|" + p + " / /notes.md|requested",
            "user|file.create|" + p + " / /notes.md|success", "user|file.create|" + p + " / docs/guides|requested",
            "user|file.create|" + p + " / docs/guides|success", "user|file.create|" + p + " / /con.txt|requested",
            "user|file.create|" + p + " / /con.txt|failed" }));
    EXPECT_EQ(harness->take_events(), 0);
}

TEST_F(ProjectCommands, BadArgumentsAreRefusedBeforeAnythingRuns)
{
    auto harness = start(project.string());
    auto id = ok_value(harness->call("choose_project"))["id"];
    auto missing = error_text(
        harness->call("save_project_file", { { "projectId", id }, { "path", "README.md" }, { "content", "x" } }));
    EXPECT_NE(missing.find("`revision`"), std::string::npos) << missing;
    auto mistyped = error_text(harness->call("read_project_file", { { "projectId", id }, { "path", 7 } }));
    EXPECT_NE(mistyped.find("`path`"), std::string::npos) << mistyped;
    auto kind = error_text(harness->call(
        "create_project_entry", { { "projectId", id }, { "directory", "" }, { "name", "x" }, { "kind", "folder" } }));
    EXPECT_NE(kind.find("`kind`"), std::string::npos) << kind;
    // "unsupported" is refused like an unknown word, not taken as a kind that can be created.
    auto unsupported = error_text(harness->call("create_project_entry",
        { { "projectId", id }, { "directory", "" }, { "name", "x" }, { "kind", "unsupported" } }));
    EXPECT_NE(unsupported.find("`kind`"), std::string::npos) << unsupported;
    // Arguments are decoded before the log is touched, unlike the con.txt case above, where
    // well-formed arguments with a bad name do leave rows.
    EXPECT_TRUE(audit_rows().empty());
    EXPECT_FALSE(std::filesystem::exists(project / "x"));
}

TEST_F(ProjectCommands, AFailedSecondAuditRowWarnsOnSaveAndFailsCreate)
{
    auto harness = start(project.string());
    auto id = ok_value(harness->call("choose_project"))["id"];
    const std::string p = project.string();
    // Refuses the closing row of work that succeeded; "requested" and "failed" rows still go in.
    // The harness has opened its database by now, so the table is there for the trigger.
    execute("CREATE TRIGGER refuse_success BEFORE INSERT ON audit_log WHEN NEW.result = 'success' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;");

    // The file is already replaced when the second row fails, so the save counts as done and
    // carries a warning. An error could make the caller retry with a revision that is no longer
    // current.
    auto saved = ok_value(harness->call("save_project_file",
        { { "projectId", id }, { "path", "README.md" }, { "content", "# Saved\n" },
            { "revision", content_revision("# P\n") } }));
    EXPECT_EQ(saved["warning"],
        "Your file was saved, but its activity record could not be completed. Restart the app before editing more "
        "files.");
    EXPECT_EQ(read_file(project / "README.md"), "# Saved\n");

    const Json create { { "projectId", id }, { "directory", "" }, { "name", "new.md" }, { "kind", "file" } };
    // Creating answers the same fault with an error although the file exists, hence the advice to
    // refresh first.
    EXPECT_EQ(error_text(harness->call("create_project_entry", create)),
        "The item was created, but its activity record could not be saved. Refresh files before trying again.");
    EXPECT_TRUE(std::filesystem::exists(project / "new.md"));
    EXPECT_EQ(error_text(harness->call("create_project_entry", create)),
        "A file or folder with this name already exists. Choose another name.");
    // Two "requested" rows for new.md but one "failed": the first create lost its "success" row to
    // the trigger, the second ended in a row that the trigger lets through.
    EXPECT_EQ(audit_rows(),
        (std::vector<std::string> { "user|file.save|" + p + " / README.md|requested",
            "user|file.create|" + p + " / /new.md|requested", "user|file.create|" + p + " / /new.md|requested",
            "user|file.create|" + p + " / /new.md|failed" }));
}

TEST_F(ProjectCommands, AFailedFirstAuditRowSavesNothing)
{
    auto harness = start(project.string());
    auto id = ok_value(harness->call("choose_project"))["id"];
    execute("CREATE TRIGGER refuse_requested BEFORE INSERT ON audit_log WHEN NEW.result = 'requested' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The "requested" row must be stored before the file work begins, so that no change goes
    // unlogged.
    EXPECT_EQ(error_text(harness->call("save_project_file",
                  { { "projectId", id }, { "path", "README.md" }, { "content", "# Lost\n" },
                      { "revision", content_revision("# P\n") } })),
        database_message);
    EXPECT_EQ(error_text(harness->call("create_project_entry",
                  { { "projectId", id }, { "directory", "" }, { "name", "new.md" }, { "kind", "file" } })),
        database_message);
    EXPECT_EQ(read_file(project / "README.md"), "# P\n");
    EXPECT_FALSE(std::filesystem::exists(project / "new.md"));
    // The trigger would have let a "failed" row in, so the empty log shows that the commands stop
    // at the first refusal.
    EXPECT_TRUE(audit_rows().empty());
}

TEST_F(ProjectCommands, CancelledAndNonLocalPicksChangeNothing)
{
    {
        auto harness = start("cancel");
        // A cancelled pick is a success with a null value, not an error, and is not broadcast.
        EXPECT_EQ(ok_value(harness->call("add_project")), Json());
        EXPECT_EQ(ok_value(harness->call("choose_project")), Json());
        EXPECT_EQ(harness->take_events(), 0);
        EXPECT_EQ(harness->finish(), 0);
    }
    {
        auto harness = start("sftp://host/x");
        EXPECT_EQ(error_text(harness->call("add_project")), "Choose a local project folder.");
        EXPECT_EQ(error_text(harness->call("choose_project")), "Choose a local project folder.");
        EXPECT_EQ(harness->take_events(), 0);
        EXPECT_EQ(harness->finish(), 0);
    }
    {
        auto harness = start((home / "missing").string());
        EXPECT_EQ(error_text(harness->call("choose_project")), file_system_message);
        EXPECT_EQ(error_text(harness->call("add_project")), file_system_message);
        EXPECT_EQ(harness->take_events(), 0);
        EXPECT_EQ(harness->finish(), 0);
    }
    // The three harnesses share one home, so this counts what any of them stored.
    EXPECT_EQ(project_rows(), 0);
}

TEST_F(ProjectCommands, AFailedChooseKeepsTheOpenProject)
{
    // The pick names a link; changing the link lets one harness pick different folders.
    auto pick = home / "current";
    std::filesystem::create_directory_symlink(project, pick);
    auto harness = start(pick.string());
    auto chosen = ok_value(harness->call("choose_project"));
    // The link's own name and path are reported, not those of P behind it.
    EXPECT_EQ(chosen["name"], "current");
    EXPECT_EQ(chosen["path"], pick.string());
    EXPECT_EQ(harness->take_events(), 1);

    std::filesystem::remove(pick);
    EXPECT_EQ(error_text(harness->call("choose_project")), file_system_message);
    EXPECT_EQ(harness->take_events(), 0);
    // The chosen path is gone by now, so this read works because the open project keeps hold of
    // the folder itself instead of looking the path up again.
    EXPECT_EQ(ok_value(harness->call(
                  "read_project_file", { { "projectId", chosen["id"] }, { "path", "README.md" } }))["content"],
        "# P\n");
}

TEST_F(ProjectCommands, ChoosingAnotherFolderWaitsForTheRunningSave)
{
    // This is the largest content a save accepts, which gives the choose more time to arrive while
    // the save is running.
    home.write("Q/big.txt", std::string(1024 * 1024, 'q'));
    home.write("P/big.txt", std::string(1024 * 1024, 'p'));
    auto pick = home / "current";
    std::filesystem::create_directory_symlink(project, pick);
    auto harness = start(pick.string());
    auto p_id = ok_value(harness->call("choose_project"))["id"];
    std::filesystem::remove(pick);
    std::filesystem::create_directory_symlink(home / "Q", pick);

    std::string content(1024 * 1024, 's');
    // send() returns a request number without waiting, so the choose can be sent while this save
    // runs; answer() later collects a reply by its number, in whichever order the test asks.
    int save = harness->send("save_project_file",
        { { "projectId", p_id }, { "path", "big.txt" }, { "content", content },
            { "revision", content_revision(std::string(1024 * 1024, 'p')) } });
    // The "requested" row is written under the open-project lock: from then on the save holds it.
    for (int i = 0; i < 2000 && audit_rows().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int choose = harness->send("choose_project");
    auto q_id = ok_value(harness->answer(choose))["id"];
    auto saved = ok_value(harness->answer(save));
    // The picked path is the same both times, so the stored identity depends on the folder behind
    // the link.
    EXPECT_NE(q_id, p_id);
    EXPECT_EQ(saved["revision"], content_revision(content));
    // The save went to the folder that was open when it started.
    EXPECT_EQ(read_file(project / "big.txt"), content);
    EXPECT_EQ(read_file(home / "Q/big.txt"), std::string(1024 * 1024, 'q'));
    EXPECT_EQ(audit_rows(),
        (std::vector<std::string> { "user|file.save|" + pick.string() + " / big.txt|requested",
            "user|file.save|" + pick.string() + " / big.txt|success" }));
    EXPECT_EQ(error_text(harness->call("list_project_directory", { { "projectId", p_id }, { "path", "" } })),
        changed_project);
    EXPECT_EQ(ok_value(harness->call("list_project_directory", { { "projectId", q_id }, { "path", "" } })),
        Json::array({ { { "name", "big.txt" }, { "path", "big.txt" }, { "kind", "file" } } }));
}

TEST_F(ProjectCommands, PoisonedLocksAnswerStateUnavailable)
{
    auto harness = start(project.string());
    auto id = ok_value(harness->call("choose_project"))["id"];
    harness->take_events();
    // Makes later users of the open-project lock in this process find it poisoned; they must
    // answer with an error rather than hang or crash.
    harness->send_line(Json { { "poison", "open_project" } });
    EXPECT_EQ(
        error_text(harness->call("read_project_file", { { "projectId", id }, { "path", "README.md" } })), unavailable);
    // The store step of choose still runs; the swap is refused and no event follows.
    EXPECT_EQ(error_text(harness->call("choose_project")), unavailable);
    EXPECT_EQ(harness->take_events(), 0);
    EXPECT_EQ(project_rows(), 1);

    // A poisoned lock belongs to one process, so a second harness on the same home starts with
    // good ones. It chooses its project before the db lock is poisoned, because choosing needs
    // that lock.
    auto second = start(project.string());
    auto other = ok_value(second->call("choose_project"))["id"];
    second->send_line(Json { { "poison", "db" } });
    EXPECT_EQ(error_text(second->call("save_project_file",
                  { { "projectId", other }, { "path", "README.md" }, { "content", "# Lost\n" },
                      { "revision", content_revision("# P\n") } })),
        unavailable);
    EXPECT_EQ(error_text(second->call("add_project")), unavailable);
    // Without the database lock the "requested" row cannot be written, so the file is left alone.
    EXPECT_EQ(read_file(project / "README.md"), "# P\n");
}

} // namespace
} // namespace lv::testing
