/*
 * Starts a named program as a child process with an adjusted environment, captures both of its
 * streams and turns the result into text or an error. run_program reports how the run ended and
 * treats a non-zero exit as a finished run. check_started then separates the runs that never
 * finished from those that did, and command_output_text calls it before it looks at the exit code.
 */
#include "git/program_runner.hpp"

#include "platform/executable_lookup.hpp"
#include "runtime/cancellation.hpp"
#include "util/try.hpp"

#include <chrono>

namespace lv::git {

namespace {

// How long output still arriving after the program ended is waited for.
constexpr auto output_tail_wait = std::chrono::seconds(2);

// The fixed settings of every git and gh child: never ask on a terminal, never page.
const std::vector<std::pair<std::string, std::string>>& quiet_settings()
{
    // A run has no time limit, so a child that stopped to ask for a password could block the
    // caller for good. With terminal prompting off, git fails instead.
    static const std::vector<std::pair<std::string, std::string>> settings = {
        { "GIT_TERMINAL_PROMPT", "0" },
        { "GIT_PAGER", "cat" },
        { "GH_PAGER", "cat" },
    };
    return settings;
}

} // namespace

const std::vector<std::string>& redirecting_variables()
{
    static const std::vector<std::string> names = {
        "GIT_DIR",
        "GIT_WORK_TREE",
        "GIT_INDEX_FILE",
        "GIT_OBJECT_DIRECTORY",
        "GIT_ALTERNATE_OBJECT_DIRECTORIES",
        "GIT_NAMESPACE",
        "GIT_COMMON_DIR",
        "GIT_GLOB_PATHSPECS",
        "GIT_NOGLOB_PATHSPECS",
        "GIT_ICASE_PATHSPECS",
        "GIT_LITERAL_PATHSPECS",
        "GH_REPO",
    };
    return names;
}

ProgramOutcome run_program(const ProgramRun& run)
{
    ProgramOutcome outcome;
    auto program = platform::find_executable(run.program);
    if (!program) {
        outcome.end = ProgramOutcome::End::NotFound;
        return outcome;
    }
    platform::ProcessSpec spec;
    spec.program = *program;
    spec.args = run.args;
    if (!run.working_folder.empty()) spec.working_folder = run.working_folder;
    spec.working_folder_fd = run.working_folder_fd;
    spec.remove_env = redirecting_variables();
    spec.set_env = quiet_settings();
    // The caller's settings follow the fixed ones; the pull request code adds GH_PROMPT_DISABLED
    // this way.
    spec.set_env.insert(spec.set_env.end(), run.set_env.begin(), run.set_env.end());
    // Input that is present but empty still opens the pipe, unlike no input at all.
    if (run.input) {
        spec.stdin_pipe = true;
        spec.input = *run.input;
    }

    auto child = platform::ChildProcess::spawn(spec);
    if (!child) {
        // The program vanished between the lookup and the start.
        outcome.end = child.error() == std::errc::no_such_file_or_directory ? ProgramOutcome::End::NotFound
                                                                            : ProgramOutcome::End::NotStarted;
        outcome.error = child.error();
        return outcome;
    }
    BoundedCapture out;
    BoundedCapture err;
    // The same sink serves the pump and the later tail collection, so late output is appended
    // behind what its stream already holds.
    auto sink = [&](platform::OutputStream stream, std::string_view chunk) {
        (stream == platform::OutputStream::Out ? out : err).append(chunk);
    };
    runtime::CancellationToken never_cancelled;
    auto pumped = child->pump_output(sink, never_cancelled, std::nullopt);
    // The status is dereferenced further down, so an exit without one counts as a failure too.
    // Output captured so far is dropped.
    if (pumped.end != platform::PumpResult::End::Exited || !pumped.status) {
        child->kill_tree();
        outcome.end = ProgramOutcome::End::NotStarted;
        // check_started builds its error from this code, so a failure that brings none gets
        // no_child_process instead of an empty code.
        outcome.error = pumped.error ? pumped.error : std::make_error_code(std::errc::no_child_process);
        return outcome;
    }
    // A process the program left behind can hold the pipes open after the exit, so this wait has a
    // limit. Both captures are finished only afterwards.
    child->collect_output(sink, output_tail_wait);
    outcome.status = *pumped.status;
    outcome.out = std::move(out).finish();
    outcome.err = std::move(err).finish();
    return outcome;
}

AppResult<void> check_started(const ProgramOutcome& outcome, std::string_view not_installed)
{
    switch (outcome.end) {
    case ProgramOutcome::End::NotFound:
        return std::unexpected(AppError::validation(std::string(not_installed)));
    case ProgramOutcome::End::NotStarted:
        return std::unexpected(AppError::file_system(outcome.error));
    case ProgramOutcome::End::Finished:
        break;
    }
    return {};
}

AppResult<std::string> command_output_text(
    const ProgramOutcome& outcome, std::string_view not_installed, std::string_view fallback)
{
    TRY_VOID(check_started(outcome, not_installed));
    if (outcome.status.code == 0) return stream_text(outcome.out);
    // Chosen on the raw bytes: an error stream of only white space still wins, and gives the fallback.
    const CapturedStream& source = outcome.err.empty() ? outcome.out : outcome.err;
    // Trimming can leave nothing, which is why the fallback is decided on the converted text.
    std::string text = stream_message(source);
    if (text.empty()) return std::unexpected(AppError::validation(std::string(fallback)));
    return std::unexpected(AppError::validation(std::move(text)));
}

} // namespace lv::git
