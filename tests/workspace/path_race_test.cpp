// Paths swapped for links while file operations run: nothing outside the project is ever read,
// listed or written.
#include "project_fixture.hpp"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <thread>

namespace lv::testing {
namespace {

using workspace::content_revision;
using workspace::list_directory;
using workspace::read_text_file;
using workspace::save_text_file;

constexpr int rounds = 20000;
// Each save flushes the file and its folder to disk, which costs milliseconds.
constexpr int save_rounds = 150;

// Keeps exchanging two entries of the project (a real one and a link to the outside) until stopped.
class Swapper {
public:
    Swapper(const std::filesystem::path& a, const std::filesystem::path& b)
        : thread_([this, a, b] {
            while (!stop_.load()) {
                if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
            }
        })
    {
    }
    ~Swapper()
    {
        stop_.store(true);
        thread_.join();
    }
    long swaps() const { return swaps_.load(); }

private:
    std::atomic<bool> stop_ { false };
    std::atomic<long> swaps_ { 0 };
    std::thread thread_;
};

class PathRace : public ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        temp.write("secret/passwd", "SECRET");
        temp.write("secret/outside-only", "SECRET");
        write("d/passwd", "inside");
        write("f", "inside");
        link("x", outside() / "secret");
        link("lf", outside() / "secret/passwd");
    }
};

TEST_F(PathRace, ReadsAndListingsNeverLeaveTheProject)
{
    long read_ok = 0;
    {
        Swapper folders(at("d"), at("x"));
        Swapper files(at("f"), at("lf"));
        for (int i = 0; i < rounds; ++i) {
            for (const char* path : { "d/passwd", "x/passwd", "f", "lf" }) {
                auto read = read_text_file(project, path);
                if (read) {
                    ASSERT_EQ(read->content, "inside") << path;
                    ++read_ok;
                }
            }
            if (i % 8 == 0) {
                for (const char* path : { "d", "x" }) {
                    auto listed = list_directory(project, path);
                    if (!listed) continue;
                    for (const auto& entry : *listed)
                        ASSERT_NE(entry.name, "outside-only") << path;
                }
            }
        }
        EXPECT_GT(folders.swaps(), 0);
        EXPECT_GT(files.swaps(), 0);
    }
    EXPECT_GT(read_ok, 0);
}

TEST_F(PathRace, SavesNeverWriteOutsideTheProject)
{
    // The outside file has the same bytes, so only path resolution keeps a save away from it.
    temp.write("secret/passwd", "inside");
    const auto revision = content_revision("inside");
    struct stat before;
    ASSERT_EQ(lstat((outside() / "secret/passwd").c_str(), &before), 0);
    long saved = 0;
    {
        Swapper folders(at("d"), at("x"));
        Swapper files(at("f"), at("lf"));
        for (int i = 0; i < save_rounds; ++i) {
            for (const char* path : { "d/passwd", "x/passwd", "f", "lf" })
                if (save_text_file(project, path, "inside", revision)) ++saved;
        }
    }
    EXPECT_GT(saved, 0);
    struct stat st;
    ASSERT_EQ(lstat((outside() / "secret/passwd").c_str(), &st), 0);
    // The very inode made at set-up, never written: no save renamed a file over it or wrote into it.
    EXPECT_EQ(st.st_ino, before.st_ino);
    EXPECT_EQ(st.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    for (const auto& entry : std::filesystem::directory_iterator(outside() / "secret"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".lumavell-save-"));
}

} // namespace
} // namespace lv::testing
