#pragma once
// Helpers shared by the git suites: opening a fixture folder as a project, and git's own view of
// a repository's status as the oracle for snapshots.

#include "git/git_status.hpp"
#include "support/git_fixture.hpp"
#include "workspace/open_project.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace lv::git::testing {

workspace::OpenProject open_folder(const std::filesystem::path& folder);

// What `git status --porcelain=v2 --branch` reports, in snapshot terms.
struct ReferenceStatus {
    std::string branch;
    std::optional<std::string> head;
    std::set<std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>> changes;
    std::set<std::string> branches;
    std::optional<std::string> upstream;
    std::uint64_t ahead = 0;
    std::uint64_t behind = 0;
    bool operator==(const ReferenceStatus&) const = default;
};

ReferenceStatus reference_status(const lv::testing::GitFixture& fixture, const std::filesystem::path& folder);

// The snapshot in the same terms (changes as a set).
ReferenceStatus as_reference(const GitStatus& status);

std::string describe(const ReferenceStatus& status);

// One call a fake program recorded in its log: "call", `facts` NAME=VALUE fields, the arguments, "end",
// each field ended by NUL.
struct RecordedCall {
    std::map<std::string, std::string> facts;
    std::vector<std::string> args;
};

std::vector<RecordedCall> recorded_calls(const lv::testing::FakeProgram& program, int facts_per_call);

// The message of a failed result.
template <class T> std::string error_message(const AppResult<T>& result)
{
    return result ? std::string("<no error>") : result.error().message();
}

} // namespace lv::git::testing
