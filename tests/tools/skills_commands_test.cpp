#include "db/skills.hpp"
#include "ipc/skills.hpp"
#include "support/harness_process.hpp"
#include "tool_fixture.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace lv::ipc {

void PrintTo(const SkillSource& source, std::ostream* out)
{
    *out << source.id << "/" << source.label << "/" << source.count;
}

namespace {

using testing::error_text;
using testing::HarnessProcess;
using testing::ok_value;
using testing::ScopedEnv;
using testing::TempFolder;

std::string name_message()
{
    return std::string(db::skill_name_message);
}

// A file no scan may read through a link.
constexpr std::string_view secret_text = "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret-key-material\n";

// A home folder with a Claude Code skill folder exercising every case of a scan.
class SkillFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.write(".claude/skills/SKILL.md", "---\nname: own\n---\nThe folder's own skill.\n");
        home.write(".claude/skills/Review Code/SKILL.md", "Review the code.\n");
        home.write(".claude/skills/verify/SKILL.md", "---\nname: verify\n---\nAgain.\n");
        home.write(".claude/skills/big/SKILL.md", std::string(65537, 'b'));
        std::string exact = "---\nname: exact-size\n---\nbody";
        home.write(".claude/skills/exact/SKILL.md", exact + std::string(65536 - exact.size(), ' '));
        home.write(".claude/skills/latin/SKILL.md", "caf\xE9\n");
        home.write("elsewhere/id_ed25519", std::string(secret_text));
        std::filesystem::create_directories(home / ".claude/skills/linked");
        ::symlink((home / "elsewhere/id_ed25519").c_str(), (home / ".claude/skills/linked/SKILL.md").c_str());
        std::filesystem::create_directories(home / ".claude/skills/dangling");
        ::symlink((home / "gone.md").c_str(), (home / ".claude/skills/dangling/SKILL.md").c_str());
        ::symlink((home / "elsewhere/id_ed25519").c_str(), (home / ".claude/skills/key-link.md").c_str());
        // A skill folder that is a link is looked into; its real SKILL.md is read.
        home.write("elsewhere/real/SKILL.md", "---\nname: through-folder\n---\nFrom a linked folder.\n");
        ::symlink((home / "elsewhere/real").c_str(), (home / ".claude/skills/folder-link").c_str());
        std::filesystem::create_directories(home / ".claude/skills/fifo");
        ::mkfifo((home / ".claude/skills/fifo/SKILL.md").c_str(), 0600);
        home.write(".claude/skills/accented/SKILL.md", "---\nname: \xC3\xA9\xC3\xA0\n---\nx\n");
        home.write(".claude/skills/dup-a/SKILL.md", "---\nname: same\n---\nA\n");
        home.write(".claude/skills/dup-b/SKILL.md", "---\nname: same\n---\nB\n");
        home.write(".claude/skills/notes.txt", "not a skill folder");
        std::filesystem::create_directories(home / ".codex/skills/empty-folder");
    }

    TempFolder home;
    ScopedEnv home_variable { "HOME", home.path().string() };
};

TEST_F(SkillFolders, ListsTheOwnFileFirstThenEntriesInByteOrder)
{
    auto folder = home / ".claude/skills";
    std::vector<std::string> names;
    for (const auto& path : list_skill_files(folder))
        names.push_back(path.lexically_relative(folder).string());
    EXPECT_EQ(names,
        (std::vector<std::string> { "SKILL.md", "Review Code/SKILL.md", "accented/SKILL.md", "big/SKILL.md",
            "dangling/SKILL.md", "dup-a/SKILL.md", "dup-b/SKILL.md", "exact/SKILL.md", "folder-link/SKILL.md",
            "latin/SKILL.md", "linked/SKILL.md", "verify/SKILL.md" }));
    EXPECT_TRUE(list_skill_files(home / "missing").empty());
}

TEST_F(SkillFolders, ScanGivesADraftAndAProblemPerFile)
{
    std::vector<db::Skill> stored = { { "starter-verify", "verify", "", "x", false, "" } };
    auto folder = home / ".claude/skills";
    // A FIFO is no file, so no folder listing offers it; a file dialog may, and it must not hang the scan.
    // A picked file that is a link is not read either, whatever its name.
    auto candidates = list_skill_files(folder);
    candidates.insert(candidates.begin() + 8, folder / "fifo/SKILL.md");
    candidates.push_back(folder / "key-link.md");
    auto scanned = scan_skill_files(candidates, stored);
    struct Expected {
        std::string file;
        std::string name;
        std::optional<std::string> problem;
    };
    std::string unreadable(unreadable_skill_message);
    std::string duplicate(duplicate_skill_message);
    std::string linked(linked_skill_message);
    const Expected expected[] = {
        { "SKILL.md", "own", std::nullopt },
        { "Review Code/SKILL.md", "review-code", std::nullopt },
        { "accented/SKILL.md", "", name_message() },
        { "big/SKILL.md", "big", unreadable },
        { "dangling/SKILL.md", "dangling", linked },
        { "dup-a/SKILL.md", "same", std::nullopt },
        { "dup-b/SKILL.md", "same", duplicate },
        { "exact/SKILL.md", "exact-size", std::nullopt },
        { "fifo/SKILL.md", "fifo", unreadable },
        { "folder-link/SKILL.md", "through-folder", std::nullopt },
        { "latin/SKILL.md", "latin", unreadable },
        { "linked/SKILL.md", "linked", linked },
        { "verify/SKILL.md", "verify", duplicate },
        { "key-link.md", "key-link", linked },
    };
    ASSERT_EQ(scanned.size(), std::size(expected));
    for (std::size_t i = 0; i < scanned.size(); ++i) {
        EXPECT_EQ(scanned[i].source, (folder / expected[i].file).string());
        EXPECT_EQ(scanned[i].draft.name, expected[i].name) << expected[i].file;
        EXPECT_EQ(scanned[i].draft.id, std::nullopt);
        EXPECT_EQ(scanned[i].problem, expected[i].problem) << expected[i].file;
    }
    EXPECT_EQ(scanned[1].draft.instructions, "Review the code.");
    EXPECT_EQ(scanned[3].draft.instructions, ""); // unreadable: the draft comes from an empty text
    EXPECT_EQ(scanned[9].draft.instructions, "From a linked folder.");
    // Nothing of a link's target reaches the result.
    for (const auto& entry : scanned) {
        auto json = dump_json(to_json(entry));
        EXPECT_EQ(json.find("secret-key-material"), std::string::npos) << json;
        EXPECT_EQ(json.find("OPENSSH"), std::string::npos) << json;
    }
}

TEST_F(SkillFolders, SourcesLeaveOutFoldersWithoutSkills)
{
    EXPECT_EQ(skill_sources(), (std::vector<SkillSource> { { "claude", "Claude Code", 12 } }));
    home.write(".codex/skills/one/SKILL.md", "x");
    EXPECT_EQ(skill_sources(), (std::vector<SkillSource> { { "claude", "Claude Code", 12 }, { "codex", "Codex", 1 } }));
    EXPECT_EQ(dump_json(to_json(skill_sources()[1])), R"({"id":"codex","label":"Codex","count":1})");
}

TEST(SkillFolderLimits, TwoHundredCandidatesAtMost)
{
    TempFolder folder;
    folder.write("SKILL.md", "own");
    for (int i = 0; i < 250; ++i)
        folder.write("s" + std::to_string(1000 + i) + "/SKILL.md", "x");
    auto files = list_skill_files(folder.path());
    ASSERT_EQ(files.size(), 200u);
    EXPECT_EQ(files[0], folder / "SKILL.md");
    EXPECT_EQ(files[1], folder / "s1000/SKILL.md");
    EXPECT_EQ(files[199], folder / "s1198/SKILL.md");
}

TEST(ParseSkillText, GivesADraftWithANullId)
{
    EXPECT_EQ(dump_json(db::to_json(parse_skill_text("  Do this.  "))),
        R"({"id":null,"name":"","description":"","instructions":"Do this."})");
    EXPECT_EQ(parse_skill_text("---\nname: X Y\ndescription: d\n---\nbody").name, "x-y");
}

// ---- end to end, through the harness program ----

std::vector<std::string> audit_rows(const std::filesystem::path& home)
{
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((home / ".lumavell/data.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return rows;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT actor || ' ' || action FROM audit_log ORDER BY id", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

TEST(SkillCommands, StoreCommandsEndToEnd)
{
    TempFolder home;
    HarnessProcess harness(home.path());
    auto listed = ok_value(harness.call("list_skills"));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]["name"], "plain-english");
    EXPECT_EQ(
        dump_json(to_record_json(listed[2])).substr(0, 28), R"({"alwaysOn":false,"descripti)"); // byte-ordered by Json

    auto saved = ok_value(harness.call("save_skill",
        { { "skill",
            { { "id", nullptr }, { "name", " review " }, { "description", "d" }, { "instructions", "Look." } } } }));
    EXPECT_EQ(saved["name"], "review");
    EXPECT_EQ(saved["alwaysOn"], false);
    std::string id = saved["id"];

    EXPECT_EQ(error_text(harness.call("save_skill", { { "skill", { { "name", "x" }, { "description", "" } } } })),
        "invalid args `skill` for command `save_skill`: missing field `instructions`");
    EXPECT_EQ(error_text(harness.call("save_skill", { { "skill", "text" } })),
        "invalid args `skill` for command `save_skill`: invalid type: string \"text\", expected struct SkillInput");
    EXPECT_EQ(error_text(harness.call("save_skill", {})),
        "invalid args `skill` for command `save_skill`: command save_skill missing required key skill");
    EXPECT_EQ(error_text(harness.call("save_skill",
                  { { "skill", { { "name", "Bad Name" }, { "description", "" }, { "instructions", "x" } } } })),
        name_message());
    // Whole Skill records come back from the page; the extra keys are ignored.
    auto again = ok_value(harness.call("save_skill",
        { { "skill",
            { { "id", id }, { "name", "review" }, { "description", "d2" }, { "instructions", "Look." },
                { "alwaysOn", true }, { "updatedAt", "x" } } } }));
    EXPECT_EQ(again["description"], "d2");
    EXPECT_EQ(again["alwaysOn"], false);

    EXPECT_EQ(ok_value(harness.call("set_skill_always_on", { { "id", id }, { "alwaysOn", true } })), nullptr);
    EXPECT_TRUE(error_text(harness.call("set_skill_always_on", { { "id", id }, { "alwaysOn", "true" } }))
                    .starts_with("invalid args `alwaysOn` for command `set_skill_always_on`: "));
    EXPECT_EQ(error_text(harness.call("set_skill_always_on", { { "id", "gone" }, { "alwaysOn", false } })),
        "This skill no longer exists.");
    EXPECT_EQ(ok_value(harness.call("delete_skill", { { "id", "starter-verify" } })), nullptr);
    EXPECT_EQ(error_text(harness.call("delete_skill", { { "id", "starter-verify" } })), "This skill no longer exists.");

    EXPECT_EQ(
        ok_value(harness.call("import_skills",
            { { "skills",
                Json::array({ { { "name", "one" }, { "description", "" }, { "instructions", "1" } },
                    { { "id", "ignored" }, { "name", "two" }, { "description", "" }, { "instructions", "2" } } }) } })),
        2);
    EXPECT_EQ(ok_value(harness.call("import_skills", { { "skills", Json::array() } })), 0);
    EXPECT_EQ(
        error_text(harness.call("import_skills",
            { { "skills", Json::array({ { { "name", "one" }, { "description", "" }, { "instructions", "1" } } }) } })),
        "You already have a skill named one. Rename it before importing.");

    auto parsed = ok_value(harness.call("parse_skill_text", { { "text", "---\nname: Pasted\n---\nbody" } }));
    EXPECT_EQ(
        parsed, Json({ { "id", nullptr }, { "name", "pasted" }, { "description", "" }, { "instructions", "body" } }));
    EXPECT_EQ(ok_value(harness.call("skill_sources")), Json::array());
    EXPECT_EQ(
        error_text(harness.call("scan_skills", { { "source", "elsewhere" } })), "Choose where to import skills from.");
    EXPECT_EQ(harness.take_events(), 0); // no skills command announces a workspace change
    harness.finish();

    EXPECT_EQ(audit_rows(home.path()),
        (std::vector<std::string> { "user skill.save", "user skill.save", "user skill.toggle", "user skill.delete",
            "user skill.import", "user skill.import" }));
}

TEST(SkillCommands, ScansKnownFoldersAndPickedPlaces)
{
    TempFolder home;
    home.write(".claude/skills/one/SKILL.md", "---\nname: one\n---\nFirst.\n");
    home.write(".claude/skills/two/SKILL.md", "---\nname: verify\n---\nTaken.\n");
    home.write(".ssh/id_ed25519", std::string(secret_text));
    std::filesystem::create_directories(home / ".claude/skills/zkey");
    ::symlink((home / ".ssh/id_ed25519").c_str(), (home / ".claude/skills/zkey/SKILL.md").c_str());
    home.write("picked/a/SKILL.md", "---\nname: a\n---\nA.\n");
    home.write(".codex/skills/Codex Skill/SKILL.md", "---\ndescription: From Codex.\n---\nCodex body.\n");
    home.write("files/x.md", "X instructions.\n");
    home.write("files/y.md", "Y instructions.\n");

    {
        HarnessProcess harness(home.path(), { { "LUMAVELL_TEST_PICK", (home / "picked").string() } });
        EXPECT_EQ(ok_value(harness.call("skill_sources")),
            Json::array({ { { "id", "claude" }, { "label", "Claude Code" }, { "count", 3 } },
                { { "id", "codex" }, { "label", "Codex" }, { "count", 1 } } }));
        auto claude = ok_value(harness.call("scan_skills", { { "source", "claude" } }));
        ASSERT_EQ(claude.size(), 3u);
        EXPECT_EQ(claude[0]["draft"]["name"], "one");
        EXPECT_EQ(claude[0]["problem"], nullptr);
        EXPECT_EQ(claude[1]["problem"], "You already have a skill with this name.");
        EXPECT_EQ(claude[1]["source"], (home / ".claude/skills/two/SKILL.md").string());
        EXPECT_EQ(claude[2]["problem"], "This file is a link to another file. Skills are read only from real files.");
        EXPECT_EQ(claude[2]["draft"],
            Json({ { "id", nullptr }, { "name", "zkey" }, { "description", "" }, { "instructions", "" } }));
        EXPECT_EQ(claude.dump().find("secret-key-material"), std::string::npos);
        // Drafts without a problem go on to import_skills, as the page sends them.
        EXPECT_EQ(ok_value(harness.call("import_skills", { { "skills", Json::array({ claude[0]["draft"] }) } })), 1);
        auto rescanned = ok_value(harness.call("scan_skills", { { "source", "claude" } }));
        EXPECT_EQ(rescanned[0]["problem"], "You already have a skill with this name.");
        auto codex = ok_value(harness.call("scan_skills", { { "source", "codex" } }));
        ASSERT_EQ(codex.size(), 1u);
        EXPECT_EQ(codex[0]["draft"]["name"], "codex-skill");
        EXPECT_EQ(codex[0]["draft"]["description"], "From Codex.");
        auto folder = ok_value(harness.call("scan_skills", { { "source", "folder" } }));
        ASSERT_EQ(folder.size(), 1u);
        EXPECT_EQ(folder[0]["draft"],
            Json({ { "id", nullptr }, { "name", "a" }, { "description", "" }, { "instructions", "A." } }));
        harness.finish();
    }
    {
        std::string picks = (home / "files/x.md").string() + "\n" + (home / "files/y.md").string();
        HarnessProcess harness(home.path(), { { "LUMAVELL_TEST_PICK", picks } });
        auto files = ok_value(harness.call("scan_skills", { { "source", "files" } }));
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0]["draft"]["name"], "x");
        EXPECT_EQ(files[1]["draft"]["instructions"], "Y instructions.");
        harness.finish();
    }
    {
        HarnessProcess harness(home.path(), { { "LUMAVELL_TEST_PICK", "cancel" } });
        EXPECT_EQ(ok_value(harness.call("scan_skills", { { "source", "folder" } })), nullptr);
        EXPECT_EQ(ok_value(harness.call("scan_skills", { { "source", "files" } })), nullptr);
        harness.finish();
    }
    {
        HarnessProcess harness(home.path(), { { "LUMAVELL_TEST_PICK", "relative/place" } });
        EXPECT_EQ(error_text(harness.call("scan_skills", { { "source", "folder" } })), "Choose a local folder.");
        harness.finish();
    }
}

} // namespace
} // namespace lv::ipc
