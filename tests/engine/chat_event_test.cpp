// Chat events as the page receives them, and the titles of permission questions.

#include "agent/chat_event.hpp"
#include "agent/tool_phase.hpp"

#include <gtest/gtest.h>

namespace lv::agent {
namespace {

// The one row used by each event below. Its error text, token counts and blocks stay unset, so the
// JSON must show them as null instead of leaving the members out.
db::Message message()
{
    db::Message row;
    row.id = "a1";
    row.conversation_id = "c1";
    row.role = db::Role::Assistant;
    row.content = "Hi";
    row.model = "m-1";
    row.status = db::MessageStatus::Streaming;
    return row;
}

TEST(ChatEvent, MembersFollowTheTypeInDeclaredOrder)
{
    const std::string row
        = R"({"id":"a1","conversationId":"c1","role":"assistant","content":"Hi","model":"m-1",)"
          R"("status":"streaming","errorMessage":null,"inputTokens":null,"outputTokens":null,"blocks":null})";
    // Both members get the same row, so only their names and order tell them apart.
    EXPECT_EQ(dump_json(to_json(ChatEvent { StartedEvent { message(), message() } })),
        R"({"type":"started","userMessage":)" + row + R"(,"assistantMessage":)" + row + "}");
    // An empty piece still writes its text member.
    EXPECT_EQ(dump_json(to_json(ChatEvent { DeltaEvent { "" } })), R"({"type":"delta","text":""})");
    EXPECT_EQ(
        dump_json(to_json(ChatEvent { MessageEvent { message() } })), R"({"type":"message","message":)" + row + "}");
    EXPECT_EQ(dump_json(to_json(ChatEvent { PermissionEvent {
                  PermissionRequest { "q1", "toolu_1", PermissionKind::Edit, "Edit a.txt", "--- a.txt" } } })),
        R"({"type":"permission","request":{"id":"q1","toolUseId":"toolu_1","kind":"edit","title":"Edit a.txt","detail":"--- a.txt"}})");
}

TEST(CommandTitle, CountsLines)
{
    // A single line gets a title without a count.
    EXPECT_EQ(command_title("ls"), "Run a command");
    EXPECT_EQ(command_title("a\nb\nc"), "Run a 3-line command");
    EXPECT_EQ(command_title("a\nb\n"), "Run a 2-line command"); // a trailing line feed adds no line
    // The blank line in the middle counts: two line feeds with text after the last one make three
    // lines.
    EXPECT_EQ(command_title("a\n\nb"), "Run a 3-line command");
}

TEST(PermissionDecision, NamesRoundTrip)
{
    for (auto decision : { PermissionDecision::AllowOnce, PermissionDecision::AllowAlways, PermissionDecision::Deny })
        EXPECT_EQ(permission_decision_named(permission_decision_name(decision)), decision);
    // The lookup takes the written names, not the enumerator spellings, and gives nullopt for a
    // name it doesn't know.
    EXPECT_EQ(permission_decision_named("AllowOnce"), std::nullopt);
}

} // namespace
} // namespace lv::agent
