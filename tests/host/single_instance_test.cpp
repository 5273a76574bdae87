// One instance per data folder: the lock, the hand-over to the running instance, the peer's user
// check and a socket left behind by a crash.

#include "host/single_instance.hpp"
#include "support/temp_folder.hpp"
#include "util/sha256.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lv::host {
namespace {

using namespace std::chrono_literals;

// Runs claim_instance, notify_running_instance and the instance lock over real Unix sockets in
// temporary folders. The first claim on a folder gets a lock with a listening socket; a later
// claim learns that the instance runs elsewhere, and the launch then notifies it. Primary plays
// the running instance by moving the lock into an object whose thread polls the listener and calls
// answer_one. The last two tests call answer_one themselves, to control when the connection is
// served and see its result.
bool readable(int fd, int milliseconds)
{
    pollfd wait { fd, POLLIN, 0 };
    return ::poll(&wait, 1, milliseconds) == 1;
}

// Serves hand-overs until told to stop; counts the ones it accepted.
struct Primary {
    InstanceLock lock;
    std::atomic<int> accepted = 0;
    std::atomic<bool> stop = false;
    std::thread thread;

    explicit Primary(InstanceLock held)
        : lock(std::move(held))
    {
        // The thread uses this object through the captured pointer, so it starts only once every
        // member is initialised. The 20 ms poll bounds how long an idle thread takes to notice
        // stop.
        thread = std::thread([this] {
            while (!stop)
                if (readable(lock.listener(), 20) && lock.answer_one()) ++accepted;
        });
    }
    // The count once it reached `count`, or what it was after a generous wait.
    int accepted_at_least(int count)
    {
        // The thread raises the count after answer_one has returned, so a client may have its
        // reply before the count shows it. 500 rounds of 10 ms give it about 5 seconds.
        for (int i = 0; i < 500 && accepted < count; ++i)
            std::this_thread::sleep_for(10ms);
        return accepted;
    }

    // The flag has to be set before join, or the loop would not end. The lock is released only
    // after the thread has stopped using it.
    ~Primary()
    {
        stop = true;
        thread.join();
    }
};

TEST(SingleInstance, ALaterLaunchFindsTheRunningInstanceAndHandsOver)
{
    testing::TempFolder home;
    auto folder = home / ".lumavell";
    auto first = claim_instance(folder);
    ASSERT_TRUE(first.lock) << first.error;
    struct stat info { };
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The claim created the folder, and only its owner may enter it.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder / "instance.sock").c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));

    // Both claims come from one process while the first lock is held, so the lock must also
    // conflict within a process.
    auto second = claim_instance(folder);
    EXPECT_TRUE(second.running_elsewhere) << second.error;
    EXPECT_FALSE(second.lock);

    Primary primary(std::move(*first.lock));
    EXPECT_TRUE(notify_running_instance(folder, 5s));
    EXPECT_TRUE(notify_running_instance(folder, 5s));
    EXPECT_EQ(primary.accepted_at_least(2), 2);
}

TEST(SingleInstance, NobodyAnswersWhenNoInstanceRuns)
{
    testing::TempFolder home;
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(notify_running_instance(home.path(), 300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST(SingleInstance, TheLockEndsWithItsHolderAndAStaleSocketIsReplaced)
{
    testing::TempFolder home;
    {
        // The lock dies at the end of this block, as it would when its process ends.
        auto first = claim_instance(home.path());
        ASSERT_TRUE(first.lock);
    }
    // The socket file of the instance that is gone is still there.
    ASSERT_TRUE(std::filesystem::exists(home / "instance.sock"));
    // Binding to a path that still exists fails, so the claim has to clear the leftover socket
    // file first.
    auto again = claim_instance(home.path());
    ASSERT_TRUE(again.lock) << again.error;
    Primary primary(std::move(*again.lock));
    EXPECT_TRUE(notify_running_instance(home.path(), 5s));
    EXPECT_EQ(primary.accepted_at_least(1), 1);
}

TEST(SingleInstance, ALongDataFolderPathUsesAnAbstractSocket)
{
    testing::TempFolder home;
    // The folder name alone is 120 characters, more than the 108 bytes Linux has for a socket
    // path.
    auto folder = home / std::string(120, 'd');
    auto first = claim_instance(folder);
    ASSERT_TRUE(first.lock) << first.error;
    EXPECT_FALSE(std::filesystem::exists(folder / "instance.sock"));
    Primary primary(std::move(*first.lock));
    EXPECT_TRUE(notify_running_instance(folder, 5s));
    EXPECT_EQ(primary.accepted_at_least(1), 1);
}

// Connects to the abstract socket that a data folder with a very long path uses.
int connect_abstract(const std::filesystem::path& folder, uid_t owner)
{
    // This must equal the name claim_instance binds: user id, then 16 hex digits of the folder's
    // hash. For user 0 that makes 9 + 1 + 1 + 16 = 27 characters.
    std::string name = "lumavell-" + std::to_string(owner) + "-" + sha256_hex(folder.string()).substr(0, 16);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte, left in place by the empty initialiser, so the
    // text begins at index 1.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Abstract names have no terminator: every byte within the length belongs to the name. Passing
    // sizeof address would add trailing zeros and name a different socket. 27 characters give 2 +
    // 1 + 27 = 30.
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::connect(peer, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::close(peer);
        return -1;
    }
    return peer;
}

TEST(SingleInstance, AnotherUsersConnectionIsRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    testing::TempFolder home;
    auto folder = home / std::string(120, 'e'); // abstract: any user can reach it
    auto first = claim_instance(folder);
    ASSERT_TRUE(first.lock);
    auto& lock = *first.lock;
    // Read before the fork, because the child changes its own user id and would build another name
    // from it.
    uid_t owner = ::getuid();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves only through _exit, so the destructors of the folder and the lock run in
    // the parent alone. Its code tells the outcome: 0 got a reply, 1 got none, 2 could not change
    // user, 3 could not connect.
    if (child == 0) {
        // The group goes first, since after setuid the process no longer has the right to change
        // it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        int peer = connect_abstract(folder, owner);
        if (peer < 0) ::_exit(3);
        (void)::send(peer, "focus\n", 6, MSG_NOSIGNAL);
        char reply[8];
        ::_exit(::recv(peer, reply, sizeof reply, 0) > 0 ? 0 : 1);
    }
    ASSERT_TRUE(readable(lock.listener(), 5000));
    EXPECT_FALSE(lock.answer_one());
    // The child blocks in recv until its connection is closed, so waiting for it also shows that
    // the refused connection was closed.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1); // connected, but got no answer
}

TEST(SingleInstance, ThePeersWordsAreReadToABoundAndIgnored)
{
    testing::TempFolder home;
    auto first = claim_instance(home.path());
    ASSERT_TRUE(first.lock);
    auto& lock = *first.lock;
    int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string path = (home / "instance.sock").string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // The connection succeeds before it is accepted because it waits in the listen queue, which
    // lets one thread play both sides.
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nobody reads yet, so the send must not block; it is enough if part of the 64 KiB gets
    // through.
    std::string flood(64 * 1024, 'z');
    (void)::send(peer, flood.data(), flood.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ASSERT_TRUE(readable(lock.listener(), 5000));
    EXPECT_TRUE(lock.answer_one());
    ::close(peer);
}

} // namespace
} // namespace lv::host
