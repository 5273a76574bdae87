// Listing a 5,000-entry folder and reading a 1 MiB file, each beside the same work done by
// `ls -f` and `cat` (process start included): the floor a user would otherwise wait for.
// Fails when either operation takes more than twice its floor.
#include "bench_support.hpp"
#include "support/temp_folder.hpp"
#include "workspace/open_project.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using lv::bench::run_quietly;

constexpr int listed_files = 5000;
constexpr std::size_t read_bytes = 1024 * 1024;
constexpr double allowed_ratio = 2.0;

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

void list_directory_5000(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        auto entries = lv::workspace::list_directory(f.project, "many");
        if (!entries || entries->size() != listed_files) state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(entries);
    }
}

void ls_f_5000(benchmark::State& state)
{
    auto folder = (fixture().temp / "many").string();
    for (auto _ : state)
        run_quietly({ "ls", "-f", folder });
}

void read_text_file_1mib(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        auto content = lv::workspace::read_text_file(f.project, "big.txt");
        if (!content) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(content);
    }
}

void cat_1mib(benchmark::State& state)
{
    auto file = (fixture().temp / "big.txt").string();
    for (auto _ : state)
        run_quietly({ "cat", file });
}

BENCHMARK(list_directory_5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ls_f_5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(read_text_file_1mib)->Unit(benchmark::kMicrosecond);
BENCHMARK(cat_1mib)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    lv::bench::WallTimeRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();

    bool within = true;
    auto compare = [&](const char* ours, const char* floor) {
        if (!recorder.times.contains(ours) || !recorder.times.contains(floor)) return;
        double ratio = recorder.times[ours] / recorder.times[floor];
        bool ok = ratio <= allowed_ratio;
        within = within && ok;
        std::printf("%-22s %9.1f us   %-10s %9.1f us   ratio %.2f (limit %.1f) %s\n", ours, recorder.times[ours], floor,
            recorder.times[floor], ratio, allowed_ratio, ok ? "ok" : "TOO SLOW");
    };
    compare("list_directory_5000", "ls_f_5000");
    compare("read_text_file_1mib", "cat_1mib");
    return within ? 0 : 1;
}
