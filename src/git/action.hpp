#pragma once
// Action: one change to a repository that the git view asks for.

#include <string>
#include <variant>
#include <vector>

namespace lv::git {

namespace action {
struct Init { };
struct Stage {
    std::vector<std::string> paths; // none stages everything
};
struct Unstage {
    std::vector<std::string> paths; // none unstages everything
};
struct Discard {
    std::vector<std::string> paths;
};
struct Commit {
    std::string message;
};
struct Fetch { };
struct Pull { };
struct Push { };
struct Switch {
    std::string branch;
};
struct CreateBranch {
    std::string branch;
};
struct AddRemote {
    std::string url;
};
} // namespace action

using Action = std::variant<action::Init, action::Stage, action::Unstage, action::Discard, action::Commit,
    action::Fetch, action::Pull, action::Push, action::Switch, action::CreateBranch, action::AddRemote>;

} // namespace lv::git
