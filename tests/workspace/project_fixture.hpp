#pragma once
// A temporary project folder opened as an OpenProject, with helpers to lay out files and links.

#include "support/temp_folder.hpp"
#include "workspace/open_project.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::testing {

class ProjectFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        std::filesystem::create_directory(root());
        auto opened = workspace::open_project_folder(root().string());
        ASSERT_TRUE(opened) << opened.error().diagnostic();
        project = std::move(*opened);
    }

    // The project folder sits inside the temp folder, so tests can place things outside it.
    std::filesystem::path root() const { return temp / "project"; }
    std::filesystem::path outside() const { return temp.path(); }
    std::filesystem::path at(std::string_view relative) const { return root() / relative; }

    std::filesystem::path write(std::string_view relative, std::string_view content) const
    {
        return temp.write(std::string("project/") + std::string(relative), content);
    }
    void folder(std::string_view relative) const { std::filesystem::create_directories(at(relative)); }
    void link(std::string_view relative, const std::filesystem::path& target) const
    {
        std::filesystem::create_directories(at(relative).parent_path());
        ASSERT_EQ(::symlink(target.c_str(), at(relative).c_str()), 0);
    }
    std::string contents(std::string_view relative) const { return read_file(at(relative)); }
    unsigned mode(std::string_view relative) const
    {
        struct stat st;
        if (::lstat(at(relative).c_str(), &st) != 0) return 0;
        return st.st_mode & 07777;
    }

    TempFolder temp;
    workspace::OpenProject project;
};

// The user message of a failed result, or "ok".
template <class T> std::string outcome(const AppResult<T>& result)
{
    return result ? std::string("ok") : result.error().message();
}

inline const std::string file_system_message = AppError::file_system({}).message();

} // namespace lv::testing
