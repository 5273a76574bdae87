// Start-up of the program against its floor: the time from launch until the shell shows its
// sidebar's conversations (2,000 of them in the store), and the resident memory of the program
// with its web processes, beside the same figures for a minimal WebKitGTK window showing an empty
// page. Launches alternate, the program's then the floor's, and each ratio is the median of the
// rounds' ratios. The program must stay within 1.5 times the floor on both. Needs a display;
// without one it starts its own Xvfb.
//   startup_bench            measure (the program is $LUMAVELL_BUILD_DIR/lumavell, a test build)
//   startup_bench --floor    the floor window itself

#include "bench_support.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtk/gtk.h>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <webkit2/webkit2.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int runs = 5;
constexpr int conversations = 2000;
constexpr double allowed_ratio = 1.5;
// Counted from when wait_for_line starts reading. A launch that stays silent this long counts as
// not painted.
constexpr auto paint_limit = std::chrono::seconds(60);
// Pause between the paint and the memory reading. The paint time is taken before it, so it does
// not lengthen that figure.
constexpr auto settle = std::chrono::milliseconds(1500);

// The inner callback runs one frame after the outer one, so the script returns only once a frame
// has passed since the first callback.
constexpr const char* double_frame = R"js(
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
return true;
)js";

void on_floor_painted(GObject* view, GAsyncResult* result, gpointer)
{
    // The finish call hands over a reference, released here; it gives null when the script failed.
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (value) g_object_unref(value);
    std::printf("floor: painted\n");
    // Stdout is a pipe under the benchmark, so it is fully buffered. Without the flush the line
    // would sit in the buffer while gtk_main runs and wait_for_line would run out of time.
    std::fflush(stdout);
}

void on_floor_load(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    // The signal also fires for the earlier stages of a load; only the last one starts the script.
    if (event != WEBKIT_LOAD_FINISHED) return;
    webkit_web_view_call_async_javascript_function(
        view, double_frame, -1, nullptr, nullptr, nullptr, nullptr, on_floor_painted, nullptr);
}

// The floor: a plain window with a web view and an empty page, nothing else.
int floor_window()
{
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* view = webkit_web_view_new();
    // Connected before the load starts, so its finish cannot be missed.
    g_signal_connect(view, "load-changed", G_CALLBACK(on_floor_load), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>", "about:blank");
    gtk_main();
    return 0;
}

// A running child and the read end of its stdout. The holder must reap the one and close the
// other, as measure does.
struct Launched {
    pid_t pid = -1;
    int out = -1;
};

// Forks and runs the command with stdout on a pipe and HOME replaced. The rest of the environment
// is inherited, including the DISPLAY that ensure_display may have set. execv does not search
// PATH, so command[0] must be a path.
Launched launch(
    const std::vector<std::string>& command, const fs::path& home, const std::map<std::string, std::string>& env)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) std::exit(2);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        // The web processes' warnings (no accessibility bus under Xvfb) would drown the table.
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("LUMAVELL_TEST_REPORT_PAINT", "1", 1);
        // Set last and with overwrite, so a subject's own variables win over the fixed ones above.
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& part : command)
            argv.push_back(const_cast<char*>(part.c_str()));
        // execv finds the end of the arguments by this null. The other pointers borrow from
        // command, which lives until the exec replaces the process.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    // With the parent's write end closed, a read reports end of file once the child and its
    // descendants have let go of theirs, so an early exit is noticed before the time limit.
    return { pid, pipe_fds[0] };
}

// Looks for the word anywhere in the output, not for a whole line. False on timeout, end of file
// or a read error.
bool wait_for_line(int fd, std::string_view word)
{
    // Kept across reads because a pipe may split the word, such as "pai" and then "nted".
    std::string seen;
    auto deadline = Clock::now() + paint_limit;
    while (Clock::now() < deadline) {
        pollfd wait { fd, POLLIN, 0 };
        // Waits in slices of 100 ms so that the deadline is checked even when nothing arrives.
        if (::poll(&wait, 1, 100) <= 0) continue;
        char buffer[4096];
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return false;
        seen.append(buffer, static_cast<std::size_t>(got));
        if (seen.find(word) != std::string::npos) return true;
    }
    return false;
}

// Maps each process to its parent, as read from /proc. Processes may come and go during the walk,
// so it is not an exact snapshot; one whose stat can't be read is left out.
std::map<pid_t, pid_t> parents()
{
    std::map<pid_t, pid_t> map;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The command name stands in parentheses and may hold spaces and parentheses itself. From
        // "42 (a) b) S 7" the last one leaves " S 7", so the parent is 7.
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2) map[std::stoi(name)] = parent;
    }
    return map;
}

// The root and all its descendants in one reading of parents(). The root is included even if it
// has already gone.
std::set<pid_t> tree(pid_t root)
{
    auto map = parents();
    std::set<pid_t> members { root };
    // The map is ordered by pid, and a child can have a lower pid than its parent. With root 900,
    // its child 950 and that one's child 120, the first pass adds 950, the second 120, and the
    // third finds nothing and ends the loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (auto [pid, parent] : map)
            if (members.contains(parent) && members.insert(pid).second) grew = true;
    }
    return members;
}

long resident_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return 0;
}

struct Sample {
    double paint_ms = 0;
    double resident_mib = 0;
};

struct Subject {
    std::vector<std::string> command;
    std::map<std::string, std::string> env;
    std::optional<fs::path> data; // a data folder copied into the HOME before each launch
};

// One launch in a fresh HOME, from start to removal. Empty when the paint never came; the
// processes and the folder are cleared up either way.
std::optional<Sample> measure(const Subject& subject)
{
    char pattern[] = "/tmp/lumavell-bench-XXXXXX";
    fs::path home = ::mkdtemp(pattern);
    // Copied before the clock starts, so the copy is not timed and what one launch writes does not
    // reach the next.
    if (subject.data) fs::copy(*subject.data, home / ".lumavell", fs::copy_options::recursive);
    auto started = Clock::now();
    Launched launched = launch(subject.command, home, subject.env);
    bool painted = wait_for_line(launched.out, "painted");
    auto paint = Clock::now() - started;
    std::optional<Sample> sample;
    if (painted) {
        ::usleep(static_cast<useconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(settle).count()));
        long kib = 0;
        auto members = tree(launched.pid);
        for (pid_t pid : members)
            kib += resident_kib(pid);
        // For example, 307200 KiB in total becomes 300 MiB.
        sample = Sample { std::chrono::duration<double, std::milli>(paint).count(), kib / 1024.0 };
    }
    // Read anew, since processes may have started after the sum. The whole set is gathered before
    // the first kill, because children of a dead parent are given a new one and could no longer be
    // found from the root.
    for (pid_t pid : tree(launched.pid))
        ::kill(pid, SIGKILL);
    ::waitpid(launched.pid, nullptr, 0);
    ::close(launched.out);
    // A failed removal must not throw away the sample.
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return sample;
}

// A data folder whose store holds `count` conversations, made through the harness.
std::optional<fs::path> store_with_conversations(const fs::path& harness, int count)
{
    char pattern[] = "/tmp/lumavell-bench-store-XXXXXX";
    fs::path home = ::mkdtemp(pattern);
    std::string lines;
    for (int id = 1; id <= count; ++id)
        lines += R"({"id":)" + std::to_string(id) + R"(,"cmd":"create_conversation","args":{"projectId":null}})" + "\n";
    // Beside the data folder, not in it, so it is not copied into each launch's HOME.
    fs::path script = home / "lines.jsonl";
    std::ofstream(script) << lines;
    std::string command
        = "HOME='" + home.string() + "' '" + harness.string() + "' < '" + script.string() + "' > /dev/null";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    // The caller removes the parent of this path, which is the temporary folder itself.
    return home / ".lumavell";
}

// Starts Xvfb on a free display when there is none; returns its pid.
pid_t ensure_display()
{
    // -1 tells main that there is no server of its own to stop.
    if (std::getenv("DISPLAY")) return -1;
    for (int number = 90; number < 130; ++number) {
        std::string display = ":" + std::to_string(number);
        // A lock file marks the number as taken by another server.
        if (fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
        pid_t pid = ::fork();
        if (pid == 0) {
            ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                static_cast<char*>(nullptr));
            ::_exit(127);
        }
        fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
        // Up to 100 waits of 50 ms, about five seconds, for the socket that shows the server is
        // listening.
        for (int tries = 0; tries < 100; ++tries) {
            if (fs::exists(socket)) {
                ::setenv("DISPLAY", display.c_str(), 1);
                return pid;
            }
            // The child has already ended, for instance with 127 because Xvfb is not installed; go
            // on to the next number.
            if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
            ::usleep(50000);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    std::fprintf(stderr, "startup_bench: no display and Xvfb did not start\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    // Comes first because the benchmark launches itself this way, and the floor needs neither the
    // program nor a store.
    if (argc > 1 && std::string_view(argv[1]) == "--floor") return floor_window();

    const char* build = std::getenv("LUMAVELL_BUILD_DIR");
    fs::path program = fs::path(build ? build : "build") / "lumavell";
    if (!fs::exists(program)) {
        std::fprintf(stderr, "startup_bench: no program at %s\n", program.c_str());
        return 2;
    }
    pid_t xvfb = ensure_display();
    // An absolute path, whatever argv[0] was, as execv needs one that works without a PATH search.
    std::string self = fs::read_symlink("/proc/self/exe");

    auto data = store_with_conversations(program.parent_path() / "lumavell-harness", conversations);
    if (!data) {
        std::fprintf(stderr, "startup_bench: could not fill the store through the harness\n");
        return 2;
    }
    Subject floor { { self, "--floor" }, {}, std::nullopt };
    Subject lumavell { { program.string() }, { { "LUMAVELL_TEST_PAINT_SELECTOR", ".conversation-item" } }, data };
    // The subject is captured by reference, so it must outlive the rounds. A launch without a
    // paint throws, which ends the remaining rounds too.
    auto launch_of = [](const char* name, const Subject& subject) {
        return [name, &subject] {
            auto sample = measure(subject);
            if (!sample) throw std::runtime_error(std::string(name) + " did not paint");
            return *sample;
        };
    };
    std::vector<lv::bench::Paired<Sample>> rounds;
    try {
        rounds = lv::bench::alternate(0, runs, launch_of("the program", lumavell), launch_of("the floor", floor));
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "startup_bench: %s\n", error.what());
        // The test matters: kill with -1 would signal every process this user may signal.
        if (xvfb > 0) ::kill(xvfb, SIGTERM);
        return 1;
    }
    if (xvfb > 0) ::kill(xvfb, SIGTERM);
    std::error_code ignored;
    fs::remove_all(data->parent_path(), ignored);

    const char* floor_name = "empty WebKitGTK window";
    bool shown = lv::bench::report(
        { "launch until 2,000 conversations are shown", "lumavell", floor_name, "ms", allowed_ratio },
        lv::bench::figure(rounds, &Sample::paint_ms));
    // Run before the two results are combined, so the memory table is printed even when the time
    // misses its limit.
    bool resident = lv::bench::report(
        { "resident memory with the web processes, once shown", "lumavell", floor_name, "MiB", allowed_ratio },
        lv::bench::figure(rounds, &Sample::resident_mib));
    return shown && resident ? 0 : 1;
}
