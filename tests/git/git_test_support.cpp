#include "git_test_support.hpp"

#include <gtest/gtest.h>
#include <sstream>

namespace lv::git::testing {

namespace {

std::optional<std::string> index_label(char code)
{
    switch (code) {
    case 'A':
        return "added";
    case 'D':
        return "deleted";
    case 'M':
        return "modified";
    case 'T':
        return "type changed";
    case 'R':
        return "renamed";
    default:
        return std::nullopt;
    }
}

std::optional<std::string> worktree_label(char code)
{
    switch (code) {
    case 'D':
        return "deleted";
    case 'M':
        return "modified";
    case 'T':
        return "type changed";
    default:
        return std::nullopt;
    }
}

// The text after the first `fields` space-separated fields.
std::string after_fields(const std::string& record, int fields)
{
    std::size_t at = 0;
    for (int i = 0; i < fields; ++i)
        at = record.find(' ', at) + 1;
    return record.substr(at);
}

std::string optional_text(const std::optional<std::string>& text)
{
    return text ? "\"" + *text + "\"" : "null";
}

} // namespace

workspace::OpenProject open_folder(const std::filesystem::path& folder)
{
    auto opened = workspace::open_project_folder(folder.string());
    if (!opened) throw std::runtime_error("cannot open " + folder.string() + ": " + opened.error().diagnostic());
    return std::move(*opened);
}

ReferenceStatus reference_status(const lv::testing::GitFixture& fixture, const std::filesystem::path& folder)
{
    ReferenceStatus status;
    std::string text = fixture.git(folder,
        { "-c", "status.renames=false", "--no-optional-locks", "status", "--porcelain=v2", "--branch", "-uall", "-z" });
    bool has_ab = false;
    std::optional<std::string> upstream;
    for (const auto& record : lv::testing::split_nul(text)) {
        if (record.starts_with("# branch.oid ")) {
            std::string oid = record.substr(13);
            if (oid != "(initial)") status.head = oid;
        } else if (record.starts_with("# branch.head ")) {
            std::string head = record.substr(14);
            status.branch = head == "(detached)" ? "Detached HEAD" : head;
        } else if (record.starts_with("# branch.upstream ")) {
            upstream = record.substr(18);
        } else if (record.starts_with("# branch.ab ")) {
            has_ab = true;
            std::istringstream numbers(record.substr(12));
            std::string ahead, behind;
            numbers >> ahead >> behind;
            status.ahead = std::stoull(ahead.substr(1));
            status.behind = std::stoull(behind.substr(1));
        } else if (record.starts_with("1 ")) {
            status.changes.emplace(after_fields(record, 8), index_label(record[2]), worktree_label(record[3]));
        } else if (record.starts_with("u ")) {
            status.changes.emplace(after_fields(record, 10), "conflicted", "conflicted");
        } else if (record.starts_with("? ")) {
            status.changes.emplace(record.substr(2), std::nullopt, "untracked");
        }
    }
    // libgit2 reports a path deleted in the index and present again untracked as one entry, where
    // git prints two records.
    for (auto it = status.changes.begin(); it != status.changes.end();) {
        const auto& [path, staged, unstaged] = *it;
        auto untracked = status.changes.find({ path, std::nullopt, "untracked" });
        if (staged == "deleted" && !unstaged && untracked != status.changes.end()) {
            std::string same = path;
            status.changes.erase(untracked);
            it = status.changes.erase(it);
            status.changes.emplace(same, "deleted", "untracked");
            it = status.changes.begin();
            continue;
        }
        ++it;
    }
    // An upstream whose remote-tracking branch is gone has no counts line.
    if (has_ab) status.upstream = upstream;
    std::istringstream branches(fixture.git(folder, { "for-each-ref", "--format=%(refname:short)", "refs/heads" }));
    for (std::string line; std::getline(branches, line);)
        status.branches.insert(line);
    return status;
}

ReferenceStatus as_reference(const GitStatus& snapshot)
{
    ReferenceStatus status;
    status.branch = snapshot.branch;
    status.head = snapshot.head;
    for (const auto& change : snapshot.changes)
        status.changes.emplace(change.path, change.staged, change.unstaged);
    status.branches.insert(snapshot.branches.begin(), snapshot.branches.end());
    status.upstream = snapshot.upstream;
    status.ahead = snapshot.ahead;
    status.behind = snapshot.behind;
    return status;
}

std::string describe(const ReferenceStatus& status)
{
    std::ostringstream out;
    out << "branch=" << status.branch << " head=" << optional_text(status.head)
        << " upstream=" << optional_text(status.upstream) << " ahead=" << status.ahead << " behind=" << status.behind
        << "\nchanges:";
    for (const auto& [path, staged, unstaged] : status.changes)
        out << "\n  " << path << " " << optional_text(staged) << " " << optional_text(unstaged);
    out << "\nbranches:";
    for (const auto& branch : status.branches)
        out << " " << branch;
    return out.str();
}

std::vector<RecordedCall> recorded_calls(const lv::testing::FakeProgram& program, int facts_per_call)
{
    std::vector<RecordedCall> calls;
    if (!std::filesystem::exists(program.log())) return calls;
    RecordedCall* current = nullptr;
    int facts_left = 0;
    for (const auto& field : lv::testing::split_nul(lv::testing::read_file(program.log()))) {
        if (field == "call") {
            current = &calls.emplace_back();
            facts_left = facts_per_call;
        } else if (field == "end") {
            current = nullptr;
        } else if (current && facts_left > 0) {
            auto equals = field.find('=');
            current->facts[field.substr(0, equals)] = field.substr(equals + 1);
            --facts_left;
        } else if (current) {
            current->args.push_back(field);
        }
    }
    return calls;
}

} // namespace lv::git::testing
