// Saves data.txt of the project folder given as argument over and over, alternating between two
// complete versions, until it is killed.
#include "workspace/open_project.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    auto project = lv::workspace::open_project_folder(argv[1]);
    if (!project) return 3;
    const std::string first(300 * 1024, 'a');
    const std::string second(200 * 1024, 'b');
    for (;;) {
        auto current = lv::workspace::read_text_file(*project, "data.txt");
        if (!current) {
            std::fprintf(stderr, "read failed: %s\n", current.error().diagnostic().c_str());
            return 4;
        }
        const std::string& next = current->content == first ? second : first;
        auto saved = lv::workspace::save_text_file(*project, "data.txt", next, current->revision);
        if (!saved) {
            std::fprintf(stderr, "save failed: %s\n", saved.error().diagnostic().c_str());
            return 5;
        }
    }
}
