#pragma once
// Running git and gh: a fixed argument list, no shell, no terminal, standard input on the null
// device (or a pipe for given input), both streams captured within a bound, and turning the result
// into text.

#include "git/bounded_output.hpp"
#include "platform/child_process.hpp"
#include "util/app_error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace lv::git {

struct ProgramRun {
    std::string program; // a name found on PATH (absolute entries only)
    std::vector<std::string> args;
    std::string working_folder;
    int working_folder_fd = -1; // wins over working_folder when set
    std::vector<std::pair<std::string, std::string>> set_env;
    std::optional<std::string> input; // written to standard input, which is then closed
};

struct ProgramOutcome {
    enum class End {
        NotFound, // no such program on this computer
        NotStarted, // it exists but could not be started; `error` says why
        Finished,
    };
    End end = End::Finished;
    std::error_code error;
    platform::ExitStatus status;
    // Each stream's first and last bytes (see BoundedCapture); a flood of output costs no memory.
    CapturedStream out;
    CapturedStream err;
};

// Variables that would point git, or gh's git, at another repository or change how it reads
// paths; they are not passed on. The rest of the environment is.
const std::vector<std::string>& redirecting_variables();

// Runs to the end, with no time limit.
ProgramOutcome run_program(const ProgramRun& run);

// Nothing when the program ran to its end. A missing program is `not_installed`; another start
// failure is FileSystem.
AppResult<void> check_started(const ProgramOutcome& outcome, std::string_view not_installed);

// Exit 0: the standard output as stream_text gives it (lossily decoded, untrimmed). Otherwise the
// standard error (or the standard output when the error stream is empty) as stream_message gives
// it (trimmed, without URL credentials, bounded), else `fallback`. A missing program is
// `not_installed`; another start failure is FileSystem.
AppResult<std::string> command_output_text(
    const ProgramOutcome& outcome, std::string_view not_installed, std::string_view fallback);

} // namespace lv::git
