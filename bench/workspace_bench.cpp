// Listing a 5,000-entry folder and reading a 1 MiB file, each beside the same work done by
// `ls -f` and `cat` (process start included): the floor a user would otherwise wait for. The
// operation and its floor alternate, a batch of calls each per round, and each ratio is the median
// of the rounds' ratios. Fails when either operation takes more than twice its floor.
#include "bench_support.hpp"
#include "support/temp_folder.hpp"
#include "workspace/open_project.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using lv::bench::run_quietly;

constexpr int listed_files = 5000;
constexpr std::size_t read_bytes = 1024 * 1024;
constexpr double allowed_ratio = 2.0;
constexpr int warm_up_rounds = 1;
constexpr int rounds = 9;
constexpr int calls_per_round = 20;

struct Fixture {
    lv::testing::TempFolder temp;
    lv::workspace::OpenProject project;

    Fixture()
    {
        std::filesystem::create_directories(temp / "many");
        for (int i = 0; i < listed_files; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "many/file-%04d.txt", i);
            int fd = ::open((temp / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ::close(fd);
        }
        std::string text;
        while (text.size() < read_bytes)
            text += "fn line_of_source_text() { return 42; } // padding to a realistic line length\n";
        text.resize(read_bytes);
        temp.write("big.txt", text);
        project = std::move(*lv::workspace::open_project_folder(temp.path().string()));
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// Mean wall time of one of `calls_per_round` calls of `run`, in microseconds.
template <class Run> double per_call_us(Run&& run)
{
    return lv::bench::wall_ms([&] {
        for (int call = 0; call < calls_per_round; ++call)
            run();
    }) * 1000.0
        / calls_per_round;
}

void fail(const char* what)
{
    std::fprintf(stderr, "workspace_bench: %s\n", what);
    std::exit(2);
}

double list_directory_5000()
{
    auto& f = fixture();
    return per_call_us([&] {
        auto entries = lv::workspace::list_directory(f.project, "many");
        if (!entries || entries->size() != listed_files) fail("listing failed");
        benchmark::DoNotOptimize(entries);
    });
}

double ls_f_5000()
{
    auto folder = (fixture().temp / "many").string();
    return per_call_us([&] { run_quietly({ "ls", "-f", folder }); });
}

double read_text_file_1mib()
{
    auto& f = fixture();
    return per_call_us([&] {
        auto content = lv::workspace::read_text_file(f.project, "big.txt");
        if (!content) fail("read failed");
        benchmark::DoNotOptimize(content);
    });
}

double cat_1mib()
{
    auto file = (fixture().temp / "big.txt").string();
    return per_call_us([&] { run_quietly({ "cat", file }); });
}

} // namespace

int main()
{
    fixture(); // the files are written before anything is timed
    bool within = true;
    auto compare = [&](const char* title, const char* floor, auto ours, auto theirs) {
        lv::bench::Comparison comparison { title, "lumavell", floor, "us per call", allowed_ratio };
        within = lv::bench::report(comparison, lv::bench::alternate(warm_up_rounds, rounds, ours, theirs)) && within;
    };
    compare("list_directory of 5,000 entries beside ls -f", "ls -f", list_directory_5000, ls_f_5000);
    compare("read_text_file of 1 MiB beside cat", "cat", read_text_file_1mib, cat_1mib);
    return within ? 0 : 1;
}
