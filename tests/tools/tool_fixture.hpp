/*
 * Gives tool tests a real project on disk: ToolProject makes a `project` folder within its
 * TempFolder, opens it, and holds the result in a shared pointer. Tests shape the tree through its
 * helpers, which take paths relative to the project, and then pass *project to the code under
 * test. shell_output is a free function, so a test can also use it without the fixture.
 */
#pragma once
// A temporary project folder opened as an OpenProject, with helpers for files, links and git.

#include "agent/tools/prepared_call.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "workspace/open_project.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::testing {

// Runs a shell command line in `folder`; returns its standard output.
inline std::string shell_output(const std::filesystem::path& folder, const std::string& command)
{
    // The quotes keep a path with spaces in one piece, and && skips a command when cd fails.
    std::string line = "cd '" + folder.string() + "' && " + command;
    std::string out;
    FILE* pipe = ::popen(line.c_str(), "r");
    // Callers see a shell that did not start as empty output. The exit status is dropped too, so
    // failures have to show in the text.
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

class ToolProject {
public:
    ToolProject()
    {
        std::filesystem::create_directory(root());
        open();
    }

    // A second call replaces the pointer, while anyone holding the old one keeps the earlier
    // OpenProject alive.
    void open()
    {
        auto opened = workspace::open_project_folder(root().string());
        if (!opened) throw std::runtime_error("cannot open the test project: " + opened.error().diagnostic());
        project = std::make_shared<workspace::OpenProject>(std::move(*opened));
    }

    // The project sits inside the temp folder, so tests can place things beside and above it.
    std::filesystem::path root() const { return temp / "project"; }
    std::filesystem::path at(std::string_view relative) const { return root() / relative; }

    std::filesystem::path write(std::string_view relative, std::string_view content) const
    {
        return temp.write(std::string("project/") + std::string(relative), content);
    }
    void folder(std::string_view relative) const { std::filesystem::create_directories(at(relative)); }
    void link(std::string_view relative, const std::filesystem::path& target) const
    {
        std::filesystem::create_directories(at(relative).parent_path());
        if (::symlink(target.c_str(), at(relative).c_str()) != 0) throw std::runtime_error("symlink failed");
    }
    std::string contents(std::string_view relative) const { return read_file(at(relative)); }
    std::string run(const std::string& command) const { return shell_output(root(), command); }
    // The local identity lets commits work when HOME points to a folder without a git
    // configuration.
    void git_init() const { run("git init -q . && git config user.email t@t && git config user.name t"); }

    // Declared before project, so root() works in the constructor, and project's reference is
    // dropped before the folder's destructor runs.
    TempFolder temp;
    std::shared_ptr<workspace::OpenProject> project;
};

} // namespace lv::testing

namespace lv::agent::tools {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in this namespace, not
// in lv::testing.
inline void PrintTo(const ToolOutput& output, std::ostream* out)
{
    *out << (output.is_error ? "error " : "ok ") << ::testing::PrintToString(output.content);
}
} // namespace lv::agent::tools
