// The snapshot as the command answers it, byte for byte, over texts a damaged or hostile store
// may hold: quotes, control characters, line separators, invalid UTF-8 and lone surrogates.

#include "db/workspace_snapshot.hpp"
#include "store_fixture.hpp"

#include <string>
#include <vector>

namespace lv::db {
namespace {

using testing::StoreTest;

using namespace std::string_literals;

// Pieces that each take a path of their own through the writer. The store keeps whatever
// bytes it was given as text, so each is stored as it stands.
const std::vector<std::string> hostile_pieces = {
    "plain",
    "",
    "quote \" backslash \\ slash / </script>",
    "nul \0 controls \x01\x07\x08\t\n\x0b\x0c\r\x1b\x1f and delete \x7f"s,
    "separators \u2028 \u2029 and \u0085",
    "é ß 中 😀 \xEF\xBF\xBF \xF4\x8F\xBF\xBF",
    "continuations \x80 \xBF\xBF",
    "never valid \xC0\x80 \xC1\xBF \xF5\x80 \xF8\x88\x80\x80\x80 \xFF\xFE",
    "truncated \xC3 \xE2\x82 \xF0\x9F\x98 x",
    "truncated at the end \xF0\x9F\x98",
    "overlong \xE0\x80\xAF \xF0\x80\x80\xAF",
    "surrogates \xED\xA0\x80 \xED\xBF\xBF pair \xED\xA0\xBD\xED\xB8\x80",
    "above the last scalar \xF4\x90\x80\x80",
    "\xC3",
    "\"",
};

// Every piece after every prefix length across two words of eight bytes.
std::vector<std::string> hostile_texts()
{
    std::vector<std::string> texts = hostile_pieces;
    for (std::size_t prefix = 1; prefix <= 17; ++prefix)
        for (const auto& piece : hostile_pieces)
            texts.push_back(std::string(prefix, 'a') + piece + std::string(17 - prefix, 'z'));
    return texts;
}

class SnapshotText : public StoreTest {
protected:
    std::string answer() { return write_workspace_snapshot(connection).value().text; }
    std::string record() { return dump_json(to_json(load_workspace_snapshot(connection).value())); }

    void insert_project(const std::string& id, const std::string& name, const std::string& path)
    {
        auto statement = connection.prepare("INSERT INTO projects(id, name, path) VALUES (?1, ?2, ?3)").value();
        statement.bind_all(id, name, path);
        ASSERT_TRUE(statement.run());
    }
    void insert_conversation(
        const std::string& id, const std::string& text, std::optional<std::string> project, std::int64_t pinned)
    {
        auto statement = connection
                             .prepare("INSERT INTO conversations(id, title, created_at, updated_at, project_id, "
                                      "pinned) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
                             .value();
        statement.bind_all(id, text, text, text, project, pinned);
        ASSERT_TRUE(statement.run());
    }
};

TEST_F(SnapshotText, EscapesEveryColumnAsTheRecordDoes)
{
    exec("PRAGMA ignore_check_constraints = ON; BEGIN");
    auto texts = hostile_texts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        insert_project(texts[i] + std::to_string(i), texts[i], "/" + std::to_string(i) + texts[i]);
        std::optional<std::string> project;
        if (i % 3 != 2) project = texts[i] + std::to_string(i);
        insert_conversation(std::to_string(i) + texts[i], texts[i], project, static_cast<std::int64_t>(i % 4));
    }
    exec("COMMIT");
    std::string text = answer();
    EXPECT_EQ(text, record());
    EXPECT_NE(text.find(R"("title":"quote \" backslash \\ slash / </script>")"), std::string::npos);
}

TEST_F(SnapshotText, WritesOddCharactersAsBefore)
{
    exec("PRAGMA ignore_check_constraints = ON");
    insert_project("p", "name \"\\\x01", "/p \xE2\x80\xA8");
    std::string title = "a\"b\\c\0\x01\x08\t\n\x0b\x0c\r\x1f\x7f \u2028\u2029 é😀"s;
    title += " bad \x80 \xC0\x80 \xE2\x82"
             "A \xED\xA0\x80 \xF4\x90\x80\x80 \xF0\x9F\x98";
    insert_conversation("c", title, "p", 1);
    insert_conversation("d", "", std::nullopt, 0);
    exec("PRAGMA user_version = -7; UPDATE settings SET value = 'rose-pine-moon'");

    // Control characters escaped, DEL and the separators as they are, each invalid sequence one U+FFFD.
    std::string written = R"(a\"b\\c\u0000\u0001\b\t\n\u000b\f\r\u001f)"
                          "\x7f \u2028\u2029 é😀 bad \uFFFD \uFFFD\uFFFD "
                          "\uFFFDA \uFFFD\uFFFD\uFFFD \uFFFD\uFFFD\uFFFD\uFFFD \uFFFD";
    EXPECT_EQ(answer(),
        R"({"conversations":[{"id":"c","title":")" + written + R"(","createdAt":")" + written + R"(","updatedAt":")"
            + written + R"(","projectId":"p","pinned":true},)"
            + R"({"id":"d","title":"","createdAt":"","updatedAt":"","projectId":null,"pinned":false}],)"
            + R"("projects":[{"id":"p","name":"name \"\\\u0001","path":"/p )" + "\u2028" + R"("}],)"
            + R"("theme":"rose-pine-moon","schemaVersion":-7})");
    EXPECT_EQ(answer(), record());
}

// The declared types turn numbers into text and numeric text into numbers, so blobs and reals
// are what a column can hold of another type.
TEST_F(SnapshotText, AColumnOfAnotherStorageTypeFailsBothForms)
{
    const char* changes[] = {
        "UPDATE conversations SET id = x'63'",
        "UPDATE conversations SET title = x'6869'",
        "UPDATE conversations SET created_at = x''",
        "UPDATE conversations SET updated_at = x'74'",
        "UPDATE conversations SET project_id = x'70'",
        "UPDATE conversations SET pinned = 'yes'",
        "UPDATE conversations SET pinned = 1.5",
        "UPDATE projects SET id = x'70'",
        "UPDATE projects SET name = x'61'",
        "UPDATE projects SET path = x'2f'",
    };
    exec("PRAGMA ignore_check_constraints = ON; PRAGMA foreign_keys = OFF");
    for (const char* change : changes) {
        exec("BEGIN");
        insert_project("p", "app", "/app");
        insert_conversation("c", "title", "p", 0);
        exec(change);
        EXPECT_TRUE(load_workspace_snapshot(connection).error().is(AppError::Kind::Database)) << change;
        EXPECT_TRUE(write_workspace_snapshot(connection).error().is(AppError::Kind::Database)) << change;
        exec("ROLLBACK");
    }
}

} // namespace
} // namespace lv::db
