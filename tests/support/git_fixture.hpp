#pragma once
// Real git repositories in a temporary folder, built with the git program, for the git tests.
// The first fixture of a process points HOME and GIT_CONFIG_GLOBAL at a test-only configuration
// (identity, default branch "main", no system configuration), which the code under test and
// every git it starts see as well.

#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lv::testing {

struct GitOutput {
    int code = -1;
    std::string out;
    std::string err;
};

class GitFixture {
public:
    GitFixture();

    const std::filesystem::path& root() const { return folder_.path(); }
    std::filesystem::path operator/(std::string_view name) const { return folder_ / name; }

    // Runs /usr/bin/git in `folder` with the arguments; standard input is the null device.
    GitOutput run(const std::filesystem::path& folder, const std::vector<std::string>& args) const;
    // As run, and fails the current test unless git exits 0; answers the standard output.
    std::string git(const std::filesystem::path& folder, const std::vector<std::string>& args) const;

    // A new repository `name` below the root (created), initialised on "main".
    std::filesystem::path init(std::string_view name) const;
    // A new bare repository.
    std::filesystem::path init_bare(std::string_view name) const;
    // Writes a file below `folder`, creating its folders.
    void write(const std::filesystem::path& folder, std::string_view relative, std::string_view content) const;
    // Stages everything and commits.
    void commit_all(const std::filesystem::path& folder, std::string_view message) const;

    // A bare repository reachable as https://example.invalid/<name>.git through an insteadOf
    // rewrite in the test-only global configuration; answers that URL.
    std::string https_remote(std::string_view name) const;
    std::filesystem::path bare_path(std::string_view name) const { return folder_ / (std::string(name) + ".git"); }

    // The variables a child process (the harness) needs to see the same configuration.
    static std::map<std::string, std::string> environment();
    static const std::filesystem::path& global_config();

private:
    TempFolder folder_;
};

// A fake program `name` at the front of PATH while the object lives: a shell script with the body
// given, written to a folder of its own. PATH is restored afterwards.
class FakeProgram {
public:
    FakeProgram(std::string_view name, std::string_view script_body);
    FakeProgram(const FakeProgram&) = delete;

    const std::filesystem::path& folder() const { return folder_.path(); }
    std::filesystem::path log() const { return folder_ / "log"; }

private:
    TempFolder folder_;
    ScopedEnv path_;
};

// Splits NUL-separated text into its fields (a final NUL ends the last one).
std::vector<std::string> split_nul(std::string_view text);

} // namespace lv::testing
