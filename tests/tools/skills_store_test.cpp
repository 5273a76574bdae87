#include "db/database.hpp"
#include "db/skills.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace lv::db {
namespace {

using testing::TempFolder;

class SkillsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = open_database(folder / "data.db");
        ASSERT_TRUE(opened) << opened.error().message;
        connection.emplace(std::move(*opened));
    }

    // Rows as "name|always_on|description|instructions", by name.
    std::vector<std::string> rows(std::string_view sql = "SELECT name, always_on, description, instructions FROM "
                                                         "skills ORDER BY name")
    {
        std::vector<std::string> out;
        auto statement = db().prepare(sql).value();
        while (statement.step().value()) {
            std::string row;
            int columns = sqlite3_column_count(statement.handle_for_tests());
            for (int i = 0; i < columns; ++i) {
                if (i) row += "|";
                auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement.handle_for_tests(), i));
                row += text ? text : "NULL";
            }
            out.push_back(row);
        }
        return out;
    }
    std::vector<std::string> audits() { return rows("SELECT action, target FROM audit_log ORDER BY id"); }
    Connection& db() { return *connection; }
    std::string message(const AppError& error) { return error.message(); }

    TempFolder folder;
    std::optional<Connection> connection;
};

std::vector<std::string> starters()
{
    return {
        "plain-english|0|Short, clear answers without jargon.|Answer in plain English. Use short sentences. Define "
        "a technical term the first time you use it. Lead with the answer, then the detail.",
        "small-changes|0|Change only what the request needs.|Change only what the request needs. Match the style of "
        "the surrounding code. Do not refactor unrelated code or add features nobody asked for. If a simpler approach "
        "exists, say so before building the larger one.",
        "verify|0|Check the real result before saying something works.|Before you say a change is done, check it "
        "against the real result. Run the tests or the code you changed, read the actual output, and say what you "
        "ran. If you could not verify something, say so plainly instead of implying it works."
    };
}

TEST_F(SkillsStore, ValidationRulesInOrder)
{
    struct Case {
        SkillInput input;
        std::string_view error; // empty: accepted
    };
    std::string multibyte;
    for (int i = 0; i < 20000; ++i)
        multibyte += "\xE2\x94\x80";
    const Case cases[] = {
        { { std::nullopt, " verify ", "", "x" }, "" }, { { std::nullopt, "Verify", "", "x" }, skill_name_message },
        { { std::nullopt, "a b", "", "x" }, skill_name_message },
        { { std::nullopt, "a_b", "", "x" }, skill_name_message }, { { std::nullopt, "", "", "x" }, skill_name_message },
        { { std::nullopt, std::string(64, 'a'), "", "x" }, "" },
        { { std::nullopt, std::string(65, 'a'), "", "x" }, skill_name_message },
        { { std::nullopt, "ok", std::string(300, 'd'), "x" }, "" },
        { { std::nullopt, "ok", std::string(301, 'd'), "x" }, skill_description_message },
        { { std::nullopt, "ok", "", multibyte }, "" },
        { { std::nullopt, "ok", "", multibyte + "x" }, skill_instructions_message },
        { { std::nullopt, "ok", "", " \n\t\xE3\x80\x80" }, skill_instructions_message },
        { { std::nullopt, "BAD", std::string(400, 'd'), "" }, skill_name_message }, // the first rule decides
    };
    for (const auto& c : cases) {
        auto valid = validate_skill(c.input);
        if (c.error.empty())
            EXPECT_TRUE(valid) << c.input.name;
        else
            EXPECT_EQ(valid ? std::string() : message(valid.error()), c.error) << c.input.name;
    }
    EXPECT_EQ(validate_skill({ std::nullopt, " verify ", " d ", " i " })->name, "verify");
}

TEST_F(SkillsStore, SaveInsertsUpdatesAndRefusesTakenNames)
{
    auto saved = store_skill(db(), { std::nullopt, " review ", "Reviews", " Look closely. " });
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "review");
    EXPECT_EQ(saved->instructions, "Look closely.");
    EXPECT_FALSE(saved->always_on);
    EXPECT_EQ(saved->id.size(), 36u);
    EXPECT_EQ(to_json(*saved).dump(),
        RecordJson({ { "id", saved->id }, { "name", "review" }, { "description", "Reviews" },
                       { "instructions", "Look closely." }, { "alwaysOn", false }, { "updatedAt", saved->updated_at } })
            .dump());

    auto same_name = store_skill(db(), { saved->id, "review", "Reviews again", "Look again." });
    ASSERT_TRUE(same_name);
    EXPECT_EQ(same_name->description, "Reviews again");

    auto taken = store_skill(db(), { std::nullopt, "verify", "", "x" });
    EXPECT_EQ(message(taken.error()), "You already have a skill named verify. Pick another name.");
    auto renamed_onto = store_skill(db(), { saved->id, "verify", "", "x" });
    EXPECT_EQ(message(renamed_onto.error()), "You already have a skill named verify. Pick another name.");
    auto gone = store_skill(db(), { std::string("no-such-id"), "fresh", "", "x" });
    EXPECT_EQ(message(gone.error()), "This skill no longer exists.");
    auto gone_but_taken = store_skill(db(), { std::string("no-such-id"), "verify", "", "x" });
    EXPECT_EQ(message(gone_but_taken.error()), "You already have a skill named verify. Pick another name.");

    auto all = starters();
    all.insert(all.begin(), "review|0|Reviews again|Look again.");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(rows(), all);
    EXPECT_EQ(audits(), (std::vector<std::string> { "skill.save|" + saved->id, "skill.save|" + saved->id }));
}

TEST_F(SkillsStore, AlwaysOnBudgetCountsBytesAndTheEditedText)
{
    // 20,000 characters of three bytes each: the whole budget in one skill.
    std::string full;
    for (int i = 0; i < 20000; ++i)
        full += "\xE2\x94\x80";
    std::string one_less = full.substr(0, full.size() - 3) + "\xC3\xA9";
    auto one = store_skill(db(), { std::nullopt, "one", "", full }).value();
    auto two = store_skill(db(), { std::nullopt, "two", "", "x" }).value();
    ASSERT_TRUE(store_skill_always_on(db(), one.id, true)); // exactly 60,000
    EXPECT_EQ(message(store_skill_always_on(db(), two.id, true).error()), always_on_budget_message);
    ASSERT_TRUE(store_skill(db(), { one.id, "one", "", one_less })); // 59,999
    ASSERT_TRUE(store_skill_always_on(db(), two.id, true)); // 60,000
    EXPECT_EQ(message(store_skill(db(), { one.id, "one", "", full }).error()), always_on_budget_message);
    EXPECT_TRUE(store_skill(db(), { std::nullopt, "three", "", "off skills do not count" }));
    EXPECT_EQ(message(store_skill_always_on(db(), "missing", true).error()), "This skill no longer exists.");
    EXPECT_EQ(always_on_total(load_skills(db()).value()), 60000u);
}

TEST_F(SkillsStore, SwitchingOffIsAllowedWhateverTheStoredTotal)
{
    // A total over the budget can only come from outside the app (an older build, a manual edit).
    auto big = store_skill(db(), { std::nullopt, "big", "", std::string(20000, 'x') }).value();
    store_skill(db(), { std::nullopt, "big2", "", std::string(20000, 'y') }).value();
    store_skill(db(), { std::nullopt, "big3", "", std::string(20000, 'z') }).value();
    ASSERT_TRUE(db().execute("UPDATE skills SET always_on = 1"));
    auto before = rows("SELECT updated_at FROM skills WHERE name = 'big'");
    ASSERT_TRUE(store_skill_always_on(db(), big.id, false));
    EXPECT_EQ(message(store_skill_always_on(db(), big.id, true).error()), always_on_budget_message);
    EXPECT_EQ(rows("SELECT updated_at FROM skills WHERE name = 'big'"), before);
}

TEST_F(SkillsStore, SwitchWritesEvenWhenNothingChanges)
{
    ASSERT_TRUE(store_skill_always_on(db(), "starter-verify", true));
    auto stamp = rows("SELECT updated_at FROM skills WHERE id = 'starter-verify'");
    ASSERT_TRUE(store_skill_always_on(db(), "starter-verify", true));
    EXPECT_EQ(rows("SELECT updated_at FROM skills WHERE id = 'starter-verify'"), stamp);
    EXPECT_EQ(audits(), (std::vector<std::string> { "skill.toggle|starter-verify", "skill.toggle|starter-verify" }));
    EXPECT_TRUE(load_skills(db()).value().back().always_on);
}

TEST_F(SkillsStore, DeleteTakesTheIdUntrimmed)
{
    EXPECT_EQ(message(remove_skill(db(), " starter-verify").error()), "This skill no longer exists.");
    ASSERT_TRUE(remove_skill(db(), "starter-verify"));
    EXPECT_EQ(message(remove_skill(db(), "starter-verify").error()), "This skill no longer exists.");
    EXPECT_EQ(audits(), (std::vector<std::string> { "skill.delete|starter-verify" }));
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(SkillsStore, ImportIsAllOrNothing)
{
    EXPECT_EQ(insert_imported_skills(db(), {}).value(), 0u);
    auto repeated = insert_imported_skills(db(), { { std::nullopt, "x", "", "1" }, { std::nullopt, " x", "", "2" } });
    EXPECT_EQ(message(repeated.error()), "You already have a skill named x. Rename it before importing.");
    auto stored = insert_imported_skills(db(), { { std::nullopt, "verify", "", "1" } });
    EXPECT_EQ(message(stored.error()), "You already have a skill named verify. Rename it before importing.");
    auto invalid
        = insert_imported_skills(db(), { { std::nullopt, "fine", "", "1" }, { std::nullopt, "Bad", "", "2" } });
    EXPECT_EQ(message(invalid.error()), skill_name_message);
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_TRUE(audits().empty());

    auto imported = insert_imported_skills(
        db(), { { std::string("starter-verify"), "new-one", "d", "1" }, { std::nullopt, "new-two", "", "2" } });
    EXPECT_EQ(imported.value(), 2u);
    auto skills = load_skills(db()).value();
    ASSERT_EQ(skills.size(), 5u);
    EXPECT_EQ(skills[0].name, "new-one");
    EXPECT_NE(skills[0].id, "starter-verify");
    EXPECT_FALSE(skills[0].always_on);
    EXPECT_EQ(audits(), (std::vector<std::string> { "skill.import|" + skills[0].id, "skill.import|" + skills[1].id }));
}

TEST_F(SkillsStore, AFailureInsideTheTransactionRollsEverythingBack)
{
    // A name inserted behind the checks makes the second insert fail inside the transaction.
    ASSERT_TRUE(db().execute("CREATE TRIGGER sneak AFTER INSERT ON skills WHEN NEW.name = 'first' BEGIN "
                             "INSERT INTO skills(id, name, description, instructions) VALUES ('sneaky', 'second', '', "
                             "'x'); END"));
    auto failed
        = insert_imported_skills(db(), { { std::nullopt, "first", "", "1" }, { std::nullopt, "second", "", "2" } });
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is(AppError::Kind::Database));
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_TRUE(audits().empty());
    EXPECT_FALSE(db().in_transaction());
}

TEST_F(SkillsStore, ListIsOrderedByNameBytes)
{
    store_skill(db(), { std::nullopt, "a-z", "", "x" }).value();
    store_skill(db(), { std::nullopt, "a0", "", "x" }).value();
    std::vector<std::string> names;
    auto skills = load_skills(db()).value();
    for (const auto& skill : skills)
        names.push_back(skill.name);
    EXPECT_EQ(names, (std::vector<std::string> { "a-z", "a0", "plain-english", "small-changes", "verify" }));
}

} // namespace
} // namespace lv::db
