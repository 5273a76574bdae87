// find_files and search_files over a generated git repository of 50,000 files, beside fdfind -j1
// and rg -j1 doing the same walk with the same ignore rules (process start included): the tools a
// user would otherwise reach for. Each tool and its peer alternate, and each ratio is the median
// of the rounds' ratios. Fails when either tool takes more than twice its peer.
#include "agent/tools/file_tools.hpp"
#include "bench_support.hpp"
#include "support/temp_folder.hpp"
#include "workspace/open_project.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using lv::bench::run_quietly;

constexpr int top_folders = 50;
constexpr int middle_folders = 10;
constexpr int leaf_folders = 10;
constexpr int files_per_leaf = 10; // 50 x 10 x 10 x 10 = 50,000 files walked
constexpr double allowed_ratio = 2.0;
constexpr int warm_up_rounds = 1;
constexpr int rounds = 9;
// The generated text is built from lower-case words only, so this token is in no file and a search
// has to go through the whole tree.
constexpr const char* rare_token = "ZQXJ_RARE_TOKEN";
// The fixture names no file with this ending, so the walk has no match to stop at.
constexpr const char* missing_glob = "**/no_such_*.zz";

const char* const words[] = { "fn", "let", "return", "value", "struct", "impl", "match", "self", "config", "parse",
    "error", "result", "string", "buffer", "index", "count", "render", "update", "handle", "event" };

void write_file(const std::filesystem::path& path, const std::string& text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

// Source-like files of about 1 KB with nested ignore files, ignored build output beside them and
// some hidden files, in a repository.
struct Fixture {
    lv::testing::TempFolder temp;
    // Initialised from temp, so it has to stay declared after it.
    std::filesystem::path root = temp / "repo";
    lv::workspace::OpenProject project;

    Fixture()
    {
        // A fixed seed gives the same sequence on each run, so runs are timed over the same names
        // and contents.
        std::mt19937 random(20240601);
        auto line = [&] {
            std::string text;
            // Gives 4 to 11 words: a remainder of 0 makes 4, a remainder of 7 makes 11.
            int count = 4 + static_cast<int>(random() % 8);
            for (int i = 0; i < count; ++i)
                text += std::string(words[random() % std::size(words)]) + " ";
            return text + "\n";
        };
        std::filesystem::create_directories(root);
        write_file(root / ".gitignore", "*.log\nbuild/\n*.o\n/tmp/\n");
        for (int a = 0; a < top_folders; ++a) {
            auto top = root / ("mod" + std::to_string(a));
            for (int b = 0; b < middle_folders; ++b) {
                auto middle = top / ("part" + std::to_string(b));
                std::filesystem::create_directories(middle / "build");
                // Parts 0, 3, 6 and 9 get ignore rules of their own, so a walk has to combine
                // nested rules with those of the root.
                if (b % 3 == 0) write_file(middle / ".gitignore", "*.tmp\ngenerated/\n");
                write_file(middle / "build" / "out.o", "ignored");
                for (int c = 0; c < leaf_folders; ++c) {
                    auto leaf = middle / ("unit" + std::to_string(c));
                    std::filesystem::create_directories(leaf);
                    for (int f = 0; f < files_per_leaf; ++f) {
                        std::string text;
                        for (int l = 0; l < 16; ++l)
                            text += line();
                        // About one file in twenty gets a leading dot; the peers need --hidden to
                        // cover these too.
                        bool hidden = random() % 20 == 0;
                        // Odd numbers become .rs and even ones .ts: f = 3 gives file3.rs, or
                        // .file3.rs when hidden.
                        std::string name = (hidden ? ".file" : "file") + std::to_string(f) + (f % 2 ? ".rs" : ".ts");
                        write_file(leaf / name, text);
                    }
                    // Matches *.log in the root ignore file, so it does not count among the
                    // 50,000; one per leaf makes 5,000 of them.
                    write_file(leaf / "trace.log", "ignored\n");
                }
            }
        }
        run_quietly({ "git", "init", "-q", "." }, root);
        // Opened last, once the folders, files and repository have been set up.
        project = std::move(*lv::workspace::open_project_folder(root.string()));
    }
};

// The first call builds the static and later calls share it, so main has to call this before any
// timed function.
Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// Status 2 tells a broken run apart from status 1, which main returns for a ratio over the limit.
void fail(const std::string& what)
{
    std::fprintf(stderr, "tools_bench: %s\n", what.c_str());
    std::exit(2);
}

double find_files_full_walk()
{
    auto& f = fixture();
    return lv::bench::wall_ms([&] {
        auto output = lv::agent::tools::find_files_tool({ missing_glob }, f.project);
        // The exact text is checked so that an error or an unexpected match ends the run instead
        // of being timed as a full walk.
        if (output.content != "No files match.") fail(output.content);
    });
}

double fdfind_j1_full_walk()
{
    auto& f = fixture();
    return lv::bench::wall_ms([&] {
        run_quietly({ "fdfind", "-j1", "--hidden", "--no-follow", "--exclude", ".git", "--type", "f", "--glob", "-p",
                        missing_glob, "." },
            f.root);
    });
}

double search_files_rare_literal()
{
    auto& f = fixture();
    return lv::bench::wall_ms([&] {
        auto output = lv::agent::tools::search_files_tool({ rare_token, "", std::nullopt, false }, f.project);
        if (output.content != "No matches.") fail(output.content);
    });
}

double rg_j1_rare_literal()
{
    auto& f = fixture();
    return lv::bench::wall_ms([&] {
        run_quietly({ "rg", "-j1", "-n", "--hidden", "--no-follow", "--no-require-git", "--max-filesize", "1M", "-g",
                        "!.git", rare_token, "." },
            f.root);
    });
}

} // namespace

int main()
{
    fixture(); // the tree is built before anything is timed
    bool within = true;
    auto compare = [&](const char* title, const char* ours, const char* peer, auto program, auto floor) {
        lv::bench::Comparison comparison { title, ours, peer, "ms", allowed_ratio };
        // The call to report stands left of &&, so the second comparison is still run and reported
        // after the first has failed, while one failure keeps the result false.
        within = lv::bench::report(comparison, lv::bench::alternate(warm_up_rounds, rounds, program, floor)) && within;
    };
    compare("a full walk of 50,000 files finding nothing", "find_files", "fdfind -j1", find_files_full_walk,
        fdfind_j1_full_walk);
    compare("a rare literal in 50,000 files", "search_files", "rg -j1", search_files_rare_literal, rg_j1_rare_literal);
    return within ? 0 : 1;
}
