/*
 * Pins the JSON form of project entries and file contents, and the mapping of error codes to user
 * messages. The records are built by hand and dumped to text, so no project folder is needed.
 */
#include "workspace/open_project.hpp"

#include <gtest/gtest.h>

namespace lv::testing {
namespace {

using workspace::EntryKind;
using workspace::FileContent;
using workspace::ProjectEntry;

TEST(WorkspaceRecords, WriteTheirKeysInDeclaredOrder)
{
    // Comparing the dumped text, not parsed values, makes a change of key order fail as well.
    EXPECT_EQ(dump_json(workspace::to_json(ProjectEntry { "main.rs", "src/main.rs", EntryKind::File })),
        R"({"name":"main.rs","path":"src/main.rs","kind":"file"})");
    EXPECT_EQ(dump_json(workspace::to_json(ProjectEntry { "src", "src", EntryKind::Directory })),
        R"({"name":"src","path":"src","kind":"directory"})");
    EXPECT_EQ(dump_json(workspace::to_json(ProjectEntry { "a:b", "a:b", EntryKind::Unsupported })),
        R"({"name":"a:b","path":"a:b","kind":"unsupported"})");
}

TEST(WorkspaceRecords, LeaveAnAbsentWarningOut)
{
    FileContent content { "a.txt", "text", "rev", std::nullopt };
    // An absent warning must drop the key altogether, not write null. Setting it on the same
    // record then adds the key at the end.
    EXPECT_EQ(dump_json(workspace::to_json(content)), R"({"path":"a.txt","content":"text","revision":"rev"})");
    content.warning = "careful";
    EXPECT_EQ(dump_json(workspace::to_json(content)),
        R"({"path":"a.txt","content":"text","revision":"rev","warning":"careful"})");
}

TEST(WorkspaceRecords, ExistsErrorOnlyForAnExistingEntry)
{
    EXPECT_EQ(workspace::entry_exists_error(std::make_error_code(std::errc::file_exists)).message(),
        "A file or folder with this name already exists. Choose another name.");
    // Any other code must pass through unchanged as a file system error, so the caller can still
    // see the cause.
    auto other = workspace::entry_exists_error(std::make_error_code(std::errc::permission_denied));
    EXPECT_TRUE(other.is(AppError::Kind::FileSystem));
    EXPECT_EQ(other.io_error(), std::errc::permission_denied);
    EXPECT_EQ(workspace::not_utf8_text_error().message(), "This file is not UTF-8 text and cannot be edited here.");
}

} // namespace
} // namespace lv::testing
