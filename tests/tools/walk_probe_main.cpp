// Runs find_files, search_files and list_files on a project with few descriptors to spare, and
// prints each output as one JSON line: walk_probe <project> <spare descriptors> <folder to list>.
#include "agent/tools/file_tools.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    auto project = lv::workspace::open_project_folder(argv[1]);
    if (!project) return 3;
    std::size_t open = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator();
         ++it)
        ++open;
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The listing's own descriptor is closed again; the rest stay open.
    limit.rlim_cur = open - 1 + std::strtoul(argv[2], nullptr, 10);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 4;

    using namespace lv::agent::tools;
    for (const ToolOutput& output : {
             find_files_tool({ "**/bottom.txt" }, *project),
             search_files_tool({ "needle", "", std::nullopt, false }, *project),
             list_files_tool({ argv[3] }, *project),
         })
        std::printf(
            "%s\n", lv::dump_json(lv::Json { { "is_error", output.is_error }, { "content", output.content } }).c_str());
    return 0;
}
