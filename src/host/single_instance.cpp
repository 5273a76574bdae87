/*
 * Keeps a data folder to one running instance and lets a later launch reach it. claim_instance
 * takes a file lock first and opens the listening socket only while holding it; both descriptors
 * then live in the InstanceLock. A launch that finds the lock taken can call
 * notify_running_instance, which connects, sends a line and waits for a reply from answer_one in
 * the first process. Both sides compute the socket address from the folder path, so they must be
 * given the same path text.
 */
#include "host/single_instance.hpp"

#include "util/sha256.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <expected>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace lv::host {

namespace {

constexpr const char* lock_name = "instance.lock";
constexpr const char* socket_name = "instance.sock";
// The request is 6 bytes, so this leaves ample room while still bounding what a peer can make
// answer_one read.
constexpr std::size_t read_limit = 256;
// The line break matters: it ends the read loop in answer_one at once instead of after the full
// read_wait.
constexpr std::string_view request = "focus\n";
constexpr std::string_view answer = "ok\n";
constexpr auto retry_pause = std::chrono::milliseconds(50);
constexpr auto read_wait = std::chrono::milliseconds(500);

struct SocketAddress {
    sockaddr_un address {};
    socklen_t length = 0;
    bool abstract = false;
};

// The socket file in the data folder; when its path is too long for a socket address, an abstract
// name derived from the folder (the peer check keeps other users out of it).
SocketAddress socket_address(const std::filesystem::path& data_folder)
{
    SocketAddress result;
    result.address.sun_family = AF_UNIX;
    std::string path = (data_folder / socket_name).string();
    // Strictly less, because the terminating zero must fit too: with the 108 bytes Linux gives
    // sun_path, the longest path is 107 characters.
    if (path.size() < sizeof(result.address.sun_path)) {
        std::memcpy(result.address.sun_path, path.c_str(), path.size() + 1);
        result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
        return result;
    }
    std::string name = "lumavell-" + std::to_string(getuid()) + "-" + sha256_hex(data_folder.string()).substr(0, 16);
    result.abstract = true;
    // A leading zero byte marks an abstract Linux address, which has no file to unlink or chmod.
    result.address.sun_path[0] = '\0';
    std::memcpy(result.address.sun_path + 1, name.data(), name.size());
    // The length decides where an abstract name ends, so it must count the exact bytes with no
    // terminator. For user id 1000 the name has 9 + 4 + 1 + 16 = 30 characters, giving 2 + 1 + 30
    // = 33.
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return result;
}

// Reads errno, so call it before another system call can overwrite the value.
std::string system_error(std::string_view what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

platform::UniqueFd unix_socket(int flags)
{
    return platform::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
}

std::expected<platform::UniqueFd, std::string> listen_on(const std::filesystem::path& data_folder)
{
    SocketAddress address = socket_address(data_folder);
    // We hold the lock, so a socket file still there was left by an instance that died.
    if (!address.abstract) ::unlink(address.address.sun_path);
    // Non-blocking, so that accept4 in answer_one returns at once when no connection is waiting.
    platform::UniqueFd listener = unix_socket(SOCK_NONBLOCK);
    if (!listener) return std::unexpected(system_error("socket"));
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0)
        return std::unexpected(system_error("bind"));
    // Done before listen, since connections are refused until then and the file mode is already
    // narrowed when the first one can succeed.
    if (!address.abstract) ::chmod(address.address.sun_path, 0600);
    if (::listen(listener.get(), 8) != 0) return std::unexpected(system_error("listen"));
    return listener;
}

bool peer_is_this_user(int fd)
{
    // The kernel fills these in for the connected peer, so they do not depend on anything it
    // sends. A failed query counts as another user.
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::getuid();
}

bool write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; without it SIGPIPE could end
        // the process. A send may take part of the text, hence the loop.
        ssize_t written = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

bool InstanceLock::answer_one()
{
    platform::UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!peer) return false;
    if (!peer_is_this_user(peer.get())) return false;
    // Read the request (its words do not matter) up to its end, a bound or a short wait, so that
    // closing leaves nothing unread and the answer reaches the peer.
    std::array<char, read_limit> request_bytes {};
    std::size_t got = 0;
    // One deadline for the whole read, so a peer sending a byte at a time cannot stretch it past
    // 500 ms.
    auto deadline = std::chrono::steady_clock::now() + read_wait;
    while (got < request_bytes.size()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait { peer.get(), POLLIN, 0 };
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t read = ::recv(peer.get(), request_bytes.data() + got, request_bytes.size() - got, 0);
        if (read <= 0) break;
        got += static_cast<std::size_t>(read);
        if (std::string_view(request_bytes.data(), got).find('\n') != std::string_view::npos) break;
    }
    (void)write_all(peer.get(), answer);
    ::shutdown(peer.get(), SHUT_WR);
    // True depends on the peer check alone: a read that timed out or an answer that could not be
    // sent still counts as a request.
    return true;
}

InstanceClaim claim_instance(const std::filesystem::path& data_folder)
{
    InstanceClaim claim;
    // Creates the last folder of the path only; its parent must exist. A folder already there
    // keeps its mode.
    if (::mkdir(data_folder.c_str(), 0700) != 0 && errno != EEXIST) {
        claim.error = system_error("mkdir");
        return claim;
    }
    std::string lock_path = (data_folder / lock_name).string();
    platform::UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) {
        claim.error = system_error("open " + lock_path);
        return claim;
    }
    // The kernel drops this lock when the process ends, even by a crash, so a leftover lock file
    // does no harm and is not removed. LOCK_NB makes a held lock fail at once instead of waiting.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            claim.running_elsewhere = true;
        else
            claim.error = system_error("flock");
        return claim;
    }
    auto listener = listen_on(data_folder);
    if (!listener) {
        claim.error = listener.error();
        return claim;
    }
    claim.lock.emplace(std::move(lock), std::move(*listener));
    return claim;
}

bool notify_running_instance(const std::filesystem::path& data_folder, std::chrono::milliseconds timeout)
{
    SocketAddress address = socket_address(data_folder);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    platform::UniqueFd connection;
    // The running instance may still be setting up its socket: try again until the deadline.
    while (true) {
        // A fresh socket for each attempt, because the state of a socket after a failed connect is
        // not portable. At least one attempt is made, even with a zero timeout.
        connection = unix_socket(0);
        if (!connection) return false;
        if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0)
            break;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(retry_pause);
    }
    if (!write_all(connection.get(), request)) return false;
    // Wait for the answer, or for the other side to close.
    while (true) {
        // The same deadline covers connecting and waiting: if connecting took 300 of 1000 ms,
        // about 700 remain here.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd wait { connection.get(), POLLIN, 0 };
        int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        std::array<char, 16> reply {};
        ssize_t got = ::recv(connection.get(), reply.data(), reply.size(), 0);
        // Any byte counts as an answer, whatever it says. Zero means the other side closed without
        // one, as answer_one does for another user.
        return got > 0;
    }
}

} // namespace lv::host
