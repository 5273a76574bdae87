#pragma once
// Helpers the benchmarks share: running a peer program quietly, timing a run, and comparing the
// program with its floor over alternating rounds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <type_traits>
#include <vector>

extern char** environ;

namespace lv::bench {

// Runs a program found on PATH with its output thrown away, in `folder` when one is given, and
// waits for it.
inline void run_quietly(std::vector<std::string> argv, const std::filesystem::path& folder = {})
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t child;
    if (posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status;
        waitpid(child, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

// Wall time of one call of `run`, in milliseconds.
template <class Run> double wall_ms(Run&& run)
{
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// What one round measured of the program and of its floor.
template <class Sample> struct Paired {
    Sample program;
    Sample floor;
};

using Round = Paired<double>;

// The program, then its floor, round after round, so that a busy machine slows both alike; the
// first `warm_up` rounds are not kept. Each side answers its own figure (or sample) for one run.
template <class Program, class Floor> auto alternate(int warm_up, int rounds, Program&& program, Floor&& floor)
{
    using Sample = std::invoke_result_t<Program&>;
    std::vector<Paired<Sample>> kept;
    for (int round = 0; round < warm_up + rounds; ++round) {
        Sample ours = program();
        Sample theirs = floor();
        if (round >= warm_up) kept.push_back({ std::move(ours), std::move(theirs) });
    }
    return kept;
}

// One figure of samples that hold several.
template <class Sample> std::vector<Round> figure(const std::vector<Paired<Sample>>& rounds, double Sample::*field)
{
    std::vector<Round> figures;
    for (const auto& round : rounds)
        figures.push_back({ round.program.*field, round.floor.*field });
    return figures;
}

struct Comparison {
    std::string title; // what is compared, heading the table
    std::string program; // the program's column
    std::string floor; // the floor's column
    std::string unit; // of both columns
    std::optional<double> limit; // the highest median ratio allowed; none when only shown
};

// Prints each round's pair and ratio, then the medians; answers whether the median of the
// rounds' ratios is within the limit.
inline bool report(const Comparison& comparison, const std::vector<Round>& rounds)
{
    auto heading = [&](const std::string& side) { return side + " (" + comparison.unit + ")"; };
    std::string program = heading(comparison.program);
    std::string floor = heading(comparison.floor);
    int program_width = static_cast<int>(std::max<std::size_t>(program.size(), 10));
    int floor_width = static_cast<int>(std::max<std::size_t>(floor.size(), 10));
    std::vector<double> ours, theirs, ratios;
    for (const auto& round : rounds) {
        ours.push_back(round.program);
        theirs.push_back(round.floor);
        ratios.push_back(round.program / round.floor);
    }
    double ratio = median(ratios);
    bool within = !comparison.limit || ratio <= *comparison.limit;

    std::printf("%s\n  %-10s %*s  %*s  %7s\n", comparison.title.c_str(), "", program_width, program.c_str(),
        floor_width, floor.c_str(), "ratio");
    for (std::size_t i = 0; i < rounds.size(); ++i)
        std::printf(
            "  round %-4zu %*.3f  %*.3f  %6.2fx\n", i + 1, program_width, ours[i], floor_width, theirs[i], ratios[i]);
    std::printf(
        "  %-10s %*.3f  %*.3f  %6.2fx", "median", program_width, median(ours), floor_width, median(theirs), ratio);
    if (comparison.limit)
        std::printf(
            "   (median of the rounds' ratios; allowed %.2fx)%s\n", *comparison.limit, within ? "" : "  TOO SLOW");
    else
        std::printf("   (median of the rounds' ratios; shown, not held to a limit)\n");
    return within;
}

} // namespace lv::bench
