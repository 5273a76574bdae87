/*
 * Runs read_text_file against real entries in a fixture project and checks the result by value:
 * path, content and revision on success, the exact refusal text otherwise. outcome() turns a
 * result into "ok" or its message, so one table can hold both kinds of answer. The revision is the
 * SHA-256 of the raw bytes, which ties a later save to what was read. The UTF-8 check is compared
 * with a second decoder, on chosen boundary sequences and on seeded random text.
 */
#include "project_fixture.hpp"
#include "util/utf8.hpp"
#include "workspace/text_checks.hpp"

#include <chrono>
#include <future>
#include <random>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

namespace lv::testing {
namespace {

using workspace::content_revision;
using workspace::read_text_file;

const std::string regular_message = "Choose a regular text file.";
const std::string too_large_message = "This file is larger than the editor's 1 MiB limit.";
const std::string not_utf8_message = "This file is not UTF-8 text and cannot be edited here.";
const std::string binary_message = "This appears to be a binary file and cannot be edited here.";
constexpr std::size_t mib = 1024 * 1024;

// Literal digests pin the format, because the other tests mostly compute both sides with
// content_revision and would not notice a change to it.
TEST(ContentRevision, IsLowercaseHexSha256)
{
    EXPECT_EQ(content_revision(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(content_revision("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

class FileReader : public ProjectFixture { };

TEST_F(FileReader, AppliesTheTextRulesInOrder)
{
    struct Case {
        std::string name;
        std::string bytes;
        std::string expected; // "ok" or the message
    };
    // The mixed rows fix the order of the checks. "big-binary" is 1,048,577 NUL bytes and gets the
    // size message, so size comes first; "both" holds a NUL and an invalid 0xFF and gets the UTF-8
    // message, so that check precedes the binary one. A NUL alone is valid UTF-8, which is why
    // "nul.bin" reaches the last check.
    const Case cases[] = {
        { "exact", std::string(mib, 'a'), "ok" },
        { "over", std::string(mib + 1, 'a'), too_large_message },
        { "empty", "", "ok" },
        { "bom.txt", "\xef\xbb\xbfhello", "ok" },
        { "crlf.txt", "a\r\nb\r\n", "ok" },
        { "multibyte.txt", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "ok" },
        { "nul.bin", std::string("ab\0cd", 5), binary_message },
        { "latin1.txt", "caf\xe9", not_utf8_message },
        { "both", std::string("\0\xff", 2), not_utf8_message },
        { "surrogate.txt", "\xed\xa0\x80", not_utf8_message },
        { "overlong.txt", "\xc0\xaf", not_utf8_message },
        { "truncated.txt", "ok\xe2\x82", not_utf8_message },
        { "big-binary", std::string(mib + 1, '\0'), too_large_message },
    };
    for (const auto& c : cases)
        write(c.name, c.bytes);
    for (const auto& c : cases) {
        auto read = read_text_file(project, c.name);
        ASSERT_EQ(outcome(read), c.expected) << c.name;
        if (!read) continue;
        EXPECT_EQ(read->path, c.name);
        EXPECT_EQ(read->content, c.bytes);
        EXPECT_EQ(read->revision, content_revision(c.bytes));
        EXPECT_FALSE(read->warning);
    }
    EXPECT_EQ(
        read_text_file(project, "empty")->revision, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(read_text_file(project, "bom.txt")->content.starts_with("\xef\xbb\xbf"));
}

TEST_F(FileReader, EchoesTheCallersPathText)
{
    write("src/main.rs", "fn main() {}");
    // The answer keeps the caller's spelling even where it resolves to the same file, so
    // "src//main.rs" comes back with both slashes.
    for (const char* path : { "src/main.rs", "src//main.rs", "src/./main.rs" })
        EXPECT_EQ(read_text_file(project, path)->path, path);
}

TEST_F(FileReader, RefusesFoldersAndSpecialFilesWithoutBlocking)
{
    folder("dir");
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string socket_path = at("sock").string();
    // Strictly less, so at least one zero byte from the initialiser is left after the copied path
    // to end it.
    ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    std::vector<std::string> paths = { "", "dir", "dir/", "fifo", "sock" };
    // A device node needs privileges; where they are missing the case is left out.
    if (mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) paths.push_back("null");

    // A FIFO nobody writes would block a plain open for ever: run the reads apart and time them out.
    auto reads = std::async(std::launch::async, [&] {
        std::vector<std::string> answers;
        for (const auto& path : paths)
            answers.push_back(outcome(read_text_file(project, path)));
        return answers;
    });
    ASSERT_EQ(reads.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "a read blocked";
    auto answers = reads.get();
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(answers[i], regular_message) << paths[i];
    close(sock);
}

TEST_F(FileReader, MissingFilesAreFileSystemFailures)
{
    // One path lacks the file and the other its parent folder; both must surface as the same error
    // code.
    for (const char* path : { "missing.txt", "gone/x.txt" }) {
        auto read = read_text_file(project, path);
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.error().is(AppError::Kind::FileSystem));
        EXPECT_EQ(read.error().io_error(), std::errc::no_such_file_or_directory);
    }
}

TEST(TextChecks, Utf8ValidatorAgreesWithTheReferenceDecoder)
{
    // Pairs sit on both sides of the range limits: e0 a0 80 is U+0800, the smallest three-byte
    // character, while e0 9f bf is an overlong form. The last two texts put a lead byte at offset
    // 16 and at offset 15, so a sequence is cut short or crosses just where a sixteen-byte step
    // ends.
    const std::string fixed[] = {
        "",
        "plain ascii, longer than sixteen bytes to use the word loop",
        "\xc2\x80",
        "\xdf\xbf",
        "\xe0\xa0\x80",
        "\xe0\x9f\xbf",
        "\xed\x9f\xbf",
        "\xed\xa0\x80",
        "\xee\x80\x80",
        "\xf0\x90\x80\x80",
        "\xf0\x8f\xbf\xbf",
        "\xf4\x8f\xbf\xbf",
        "\xf4\x90\x80\x80",
        "\xf5\x80\x80\x80",
        "\xc1\xbf",
        "\x80",
        "0123456789abcdef\xc3",
        "0123456789abcde\xc3\xa9",
    };
    for (const auto& text : fixed)
        EXPECT_EQ(workspace::is_utf8_text(text), is_valid_utf8(text)) << ::testing::PrintToString(text);

    // Random texts mostly of valid pieces with some noise.
    std::mt19937 random(7);
    const std::string pieces[]
        = { "a", "0123456789abcdef", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xed\x9f\xbf" };
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        int length = random() % 24;
        for (int i = 0; i < length; ++i) {
            // With a one in sixteen chance of a raw byte per piece, a text of 23 pieces stays free
            // of them about 23% of the time, so both verdicts come up.
            if (random() % 16 == 0)
                text.push_back(static_cast<char>(random() % 256));
            else
                text += pieces[random() % std::size(pieces)];
        }
        ASSERT_EQ(workspace::is_utf8_text(text), is_valid_utf8(text)) << ::testing::PrintToString(text);
    }
}

} // namespace
} // namespace lv::testing
