// git_snapshot's body beside `git status --porcelain=v2` on a generated repository of 50,000
// files: clean, and with 5,000 files touched but unchanged. The two alternate, and each ratio is
// the median of the rounds' ratios. Target: within 1.5x of git in both. Exits 1 when a ratio misses
// the target.

#include "bench_support.hpp"
#include "git/snapshot.hpp"
#include "support/git_fixture.hpp"
#include "workspace/open_project.hpp"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using lv::testing::GitFixture;

constexpr int folders = 500;
constexpr int files_per_folder = 100;
constexpr int touched_files = 5000;
constexpr int warm_up_rounds = 1;
constexpr int rounds = 7;
constexpr double target_ratio = 1.5;

std::string file_name(int folder, int file)
{
    char name[32];
    std::snprintf(name, sizeof name, "d%03d/f%03d.txt", folder, file);
    return name;
}

bool generate(const GitFixture& fixture, const std::filesystem::path& repo)
{
    std::filesystem::create_directories(repo);
    if (fixture.run(repo, { "init", "--quiet", "--initial-branch=main" }).code != 0) return false;
    for (int d = 0; d < folders; ++d) {
        std::filesystem::create_directories((repo / file_name(d, 0)).parent_path());
        for (int f = 0; f < files_per_folder; ++f) {
            std::string line = "folder " + std::to_string(d) + " file " + std::to_string(f) + " ";
            std::string content;
            while (content.size() + line.size() < 400)
                content += line;
            std::ofstream(repo / file_name(d, f), std::ios::binary) << content << "\n";
        }
    }
    return fixture.run(repo, { "add", "--all" }).code == 0
        && fixture.run(repo, { "commit", "--quiet", "--message", "generated" }).code == 0;
}

// Gives the first 5,000 files a modification time they never had, content unchanged.
void touch(const std::filesystem::path& repo, int round)
{
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 1000 + round;
    times[1] = times[0];
    for (int i = 0; i < touched_files; ++i)
        ::utimensat(AT_FDCWD, (repo / file_name(i / files_per_folder, i % files_per_folder)).c_str(), times, 0);
}

// Snapshot and git status in turn, in milliseconds; every run must answer a clean repository.
std::vector<lv::bench::Round> measure(
    const GitFixture& fixture, const std::filesystem::path& repo, bool touched, bool& ok)
{
    int touches = 0;
    auto snapshot = [&] {
        if (touched) touch(repo, touches++);
        return lv::bench::wall_ms([&] {
            auto project = lv::workspace::open_project_folder(repo.string());
            bool clean = false;
            if (project) {
                auto snapshot = lv::git::repository_snapshot(*project);
                clean = snapshot && *snapshot && (*snapshot)->changes.empty();
            }
            ok = ok && clean;
        });
    };
    auto git = [&] {
        if (touched) touch(repo, touches++);
        return lv::bench::wall_ms([&] {
            auto status = fixture.run(repo, { "status", "--porcelain=v2" });
            ok = ok && status.code == 0 && status.out.empty();
        });
    };
    return lv::bench::alternate(warm_up_rounds, rounds, snapshot, git);
}

} // namespace

int main()
{
    GitFixture fixture;
    auto repo = fixture.root() / "generated";
    std::printf("generating %d files...\n", folders * files_per_folder);
    if (!generate(fixture, repo)) {
        std::fprintf(stderr, "could not generate the repository\n");
        return 2;
    }
    // Warm the caches the same way for both.
    fixture.run(repo, { "status", "--porcelain=v2" });

    bool ok = true;
    bool within = true;
    for (bool touched : { false, true }) {
        lv::bench::Comparison comparison { touched ? "5,000 of 50,000 files touched" : "50,000 files, clean",
            "snapshot", "git status", "ms", target_ratio };
        within = lv::bench::report(comparison, measure(fixture, repo, touched, ok)) && within;
    }
    if (!ok) {
        std::fprintf(stderr, "a run did not answer a clean repository\n");
        return 2;
    }
    std::printf("%s\n", within ? "within target" : "MISSED target");
    return within ? 0 : 1;
}
