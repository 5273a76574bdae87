/*
 * Turns the patterns of one ignore file into RE2 sets and finds the pattern that decides for a
 * path. Patterns are added in file order, so a pattern's index in its set is also its rank and the
 * highest matching index wins. A set that cannot answer hands the path to single regexes, tried
 * from the last pattern to the first.
 */
#include "agent/tools/ignore_matcher.hpp"

#include <algorithm>
#include <re2/re2.h>
#include <re2/set.h>

namespace lv::agent::tools {

namespace {

// 33,554,432 bytes, granted separately to each set and each fallback regex.
constexpr int64_t set_memory_budget = 32 << 20;

// Latin-1 makes every byte one character, so a path that is not valid UTF-8 can still match;
// dot_nl lets "." match a newline inside a file name.
RE2::Options byte_options()
{
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_dot_nl(true);
    options.set_log_errors(false);
    options.set_max_mem(set_memory_budget);
    return options;
}

} // namespace

// Folders are matched against every pattern, files only against those not limited to folders.
struct IgnoreMatcher::Sets {
    struct Side {
        std::unique_ptr<RE2::Set> set;
        std::vector<bool> negated; // by set index
        std::vector<std::string> regexes; // by set index, for the one-by-one fallback
        mutable std::vector<std::unique_ptr<RE2>> singles; // built only if the set cannot answer
        mutable std::vector<int> hits;

        void add(const IgnorePattern& pattern)
        {
            std::string error;
            // A refused pattern must leave both vectors alone: their positions have to stay equal
            // to the set's indexes.
            if (set->Add(pattern.regex, &error) < 0) return;
            negated.push_back(pattern.negated);
            regexes.push_back(pattern.regex);
        }

        IgnoreVerdict match(std::string_view path) const
        {
            // A files side without patterns is never compiled, so its set must not be asked.
            if (negated.empty()) return IgnoreVerdict::None;
            hits.clear();
            // Match returns false for "no match" and for failure alike; only info tells them
            // apart.
            RE2::Set::ErrorInfo info {};
            int last = -1;
            if (set->Match(re2::StringPiece(path.data(), path.size()), &hits, &info)) {
                for (int hit : hits)
                    last = std::max(last, hit);
            } else if (info.kind != RE2::Set::kNoError) {
                last = match_one_by_one(path);
            }
            if (last < 0) return IgnoreVerdict::None;
            // With "*.log" then "!keep.log", the path "keep.log" hits 0 and 1; last is 1, which is
            // negated, so the verdict is Included.
            return negated[static_cast<std::size_t>(last)] ? IgnoreVerdict::Included : IgnoreVerdict::Ignored;
        }

        int match_one_by_one(std::string_view path) const
        {
            if (singles.empty())
                for (const auto& regex : regexes)
                    singles.push_back(std::make_unique<RE2>(regex, byte_options()));
            // Counting down makes the first match the deciding one.
            for (int i = static_cast<int>(singles.size()) - 1; i >= 0; --i)
                if (singles[static_cast<std::size_t>(i)]->ok()
                    && RE2::FullMatch(
                        re2::StringPiece(path.data(), path.size()), *singles[static_cast<std::size_t>(i)]))
                    return i;
            return -1;
        }
    };
    Side folders;
    Side files;
};

IgnoreMatcher::IgnoreMatcher() = default;
IgnoreMatcher::~IgnoreMatcher() = default;

std::unique_ptr<IgnoreMatcher> IgnoreMatcher::build(const std::vector<IgnorePattern>& patterns)
{
    if (patterns.empty()) return nullptr;
    std::unique_ptr<IgnoreMatcher> matcher(new IgnoreMatcher);
    matcher->sets_ = std::make_unique<Sets>();
    auto& sets = *matcher->sets_;
    sets.folders.set = std::make_unique<RE2::Set>(byte_options(), RE2::ANCHOR_BOTH);
    sets.files.set = std::make_unique<RE2::Set>(byte_options(), RE2::ANCHOR_BOTH);
    for (const auto& pattern : patterns) {
        sets.folders.add(pattern);
        if (!pattern.directory_only) sets.files.add(pattern);
    }
    if (sets.folders.negated.empty()) return nullptr;
    // The fresh set stays uncompiled, so Match reports an error and the kept regexes are tried one
    // by one.
    if (!sets.folders.set->Compile()) sets.folders.set = std::make_unique<RE2::Set>(byte_options(), RE2::ANCHOR_BOTH);
    if (!sets.files.negated.empty() && !sets.files.set->Compile())
        sets.files.set = std::make_unique<RE2::Set>(byte_options(), RE2::ANCHOR_BOTH);
    return matcher;
}

IgnoreVerdict IgnoreMatcher::match(std::string_view relative_path, bool is_directory) const
{
    return (is_directory ? sets_->folders : sets_->files).match(relative_path);
}

} // namespace lv::agent::tools
