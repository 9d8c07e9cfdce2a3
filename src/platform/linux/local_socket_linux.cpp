// Linux: local stream sockets for the session token service. The socket file lives in a private
// folder (0700) of the user's runtime folder and has mode 0600, so only this user (and the
// superuser) can connect at all; the server still checks each peer's user id (SO_PEERCRED).
// A socket file that answers belongs to a live server, which keeps it; one that refuses
// connections is a leftover and is replaced. A lock file beside it serialises two starts.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/last_error.hpp"
#include "platform/linux/unique_fd.hpp"
#include "platform/local_socket.hpp"
#include "platform/private_files.hpp"
#include "platform/system.hpp"

namespace tl::platform {

namespace {

// Carries a byte stream between a server and its clients over a Unix socket file. listen() claims
// the path under a file lock and returns a listener, whose accept() blocks until a client arrives
// or stop() writes to the wake pipe. Accepted and connected streams share one type, whose reads
// and writes poll against a steady-clock deadline. The listener keeps the inode of its socket
// file, so its destructor can tell that file from a successor's.
std::optional<sockaddr_un> address_of(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The zeroed struct supplies the closing NUL, so one byte stays free: with Linux's 108-byte
  // sun_path, 107 characters fit and 108 are refused.
  if (text.empty() || text.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, text.c_str(), text.size());
  return addr;
}

int poll_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // A passed deadline must become 0, an immediate check, because a negative timeout makes poll
  // wait forever. The cast truncates, so 0.9 ms left also gives 0.
  if (left.count() <= 0) return 0;
  return left.count() > 0x7fffffff ? 0x7fffffff : static_cast<int>(left.count());
}

// Waits until `fd` is ready for `events` or `deadline` passes; false with timed_out.
bool wait_ready(int fd, short events, std::chrono::steady_clock::time_point deadline,
                std::error_code& ec) {
  while (true) {
    pollfd p{fd, events, 0};
    // The timeout is worked out again on each pass, so interrupting signals cannot stretch the
    // wait beyond the deadline.
    int n = ::poll(&p, 1, poll_ms(deadline));
    // Errors and hang-ups count as ready too; the caller's next recv or send then reports them.
    if (n > 0) return true;
    if (n == 0) {
      ec = std::make_error_code(std::errc::timed_out);
      return false;
    }
    if (errno != EINTR) {
      ec = last_error();
      return false;
    }
  }
}

}  // namespace

std::uint32_t current_uid() {
  return static_cast<std::uint32_t>(::getuid());
}

// ---- LocalConnection --------------------------------------------------------------------------

SystemResult<LocalConnection> LocalConnection::connect(const fs::path& path) {
  auto addr = address_of(path);
  if (!addr) return std::make_error_code(std::errc::filename_too_long);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return last_error();
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    if (errno == EINTR) continue;
    return last_error();
  }
  return LocalConnection(std::move(fd));
}

// The kernel records these credentials when the connection is made, so a later change of user id
// in the peer does not show here.
std::optional<LocalConnection::Peer> LocalConnection::peer() const {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (!handle_.valid() || ::getsockopt(handle_.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
      len != sizeof cred) {
    return std::nullopt;
  }
  return Peer{static_cast<std::uint32_t>(cred.uid), static_cast<std::uint32_t>(cred.pid)};
}

SystemResult<std::size_t> LocalConnection::read(void* buffer, std::size_t size,
                                                std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::error_code ec;
  while (true) {
    if (!wait_ready(handle_.get(), POLLIN, deadline, ec)) return ec;
    // The socket itself is blocking. MSG_DONTWAIT keeps recv from sleeping past the deadline if
    // the readiness has gone; EAGAIN then leads back to the poll.
    ssize_t n = ::recv(handle_.get(), buffer, size, MSG_DONTWAIT);
    // Returns after the first successful recv, often with less than `size`; 0 for a non-empty
    // buffer means the peer has finished sending.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR || errno == EAGAIN) continue;
    return last_error();
  }
}

// The timeout covers the whole text, not each send. On an error a prefix may already have gone
// out, and its length is not reported.
std::error_code LocalConnection::write_all(std::string_view bytes,
                                           std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::error_code ec;
  while (!bytes.empty()) {
    if (!wait_ready(handle_.get(), POLLOUT, deadline, ec)) return ec;
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE that could end
    // the process.
    ssize_t n = ::send(handle_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return last_error();
    }
    // A send may take only part: if 6 of 10 bytes go out, the loop continues with the last 4.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Leaves the descriptor open but ends both directions, so a read waiting in poll wakes up.
void LocalConnection::shut_down() const {
  if (handle_.valid()) ::shutdown(handle_.get(), SHUT_RDWR);
}

// ---- LocalListener ----------------------------------------------------------------------------

SystemResult<std::unique_ptr<LocalListener>> LocalListener::listen(const fs::path& path) {
  auto addr = address_of(path);
  if (!addr) return std::make_error_code(std::errc::filename_too_long);
  if (auto made = make_private_dir(path.parent_path())) return made;

  fs::path lock_path = path;
  lock_path += ".lock";
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) return last_error();
  // Held from the probe below until after listen(). Without it, a second start could probe between
  // bind and listen, be refused, and unlink the socket file just made.
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return last_error();
  }

  auto live = LocalConnection::connect(path);
  // A null pointer without an error, so callers must test the pointer as well as the result.
  if (live) return std::unique_ptr<LocalListener>();  // served by a live server
  if (live.error() != std::errc::connection_refused &&
      live.error() != std::errc::no_such_file_or_directory) {
    return live.error();
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return std::make_error_code(std::errc::file_exists);
    // bind fails on an existing path even when nobody listens, so the leftover has to go first.
    if (::unlink(path.c_str()) != 0) return last_error();
  }

  // Non-blocking, so that accept4 returns EAGAIN instead of hanging when a client disappears
  // between poll and accept4.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid() ||
      ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), 16) != 0 ||
      ::lstat(path.c_str(), &st) != 0) {
    return last_error();
  }
  int wake[2];
  // With O_NONBLOCK, stop() cannot block even if the pipe is full.
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::error_code ec = last_error();
    ::unlink(path.c_str());
    return ec;
  }
  std::unique_ptr<LocalListener> listener(new LocalListener());
  listener->handle_ = std::move(fd);
  listener->wake_read_.reset(wake[0]);
  listener->wake_write_.reset(wake[1]);
  listener->inode_ = static_cast<std::uint64_t>(st.st_ino);
  listener->path_ = path;
  return listener;
}

// accept() must have returned before this runs, since it uses the listener's descriptors. A
// different inode at the path means another file has taken its place, which is left alone.
LocalListener::~LocalListener() {
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_ino) == inode_) {
    ::unlink(path_.c_str());
  }
}

SystemResult<std::optional<LocalConnection>> LocalListener::accept() {
  using Accepted = std::optional<LocalConnection>;
  while (true) {
    pollfd fds[2] = {{handle_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // Tested before the listening socket, so a stop wins over a waiting client. The byte is never
    // read, so later calls return empty at once too.
    if (fds[1].revents != 0) return Accepted();  // stopped
    if (fds[0].revents == 0) continue;
    int client = ::accept4(handle_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) return Accepted(LocalConnection(UniqueFd(client)));
    switch (errno) {
      case EINTR:
      case EAGAIN:
      case ECONNABORTED:
      case EPROTO:
        // These concern one attempt or one client, not the listener, so waiting for the next
        // client goes on.
        continue;
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM: {
        // Out of resources for now: wait a little (or for stop) instead of spinning.
        pollfd wake{wake_read_.get(), POLLIN, 0};
        // The refused client can stay queued and keep the listener readable, so only the wake pipe
        // is polled here, for at most 200 ms.
        if (::poll(&wake, 1, 200) > 0) return Accepted();
        continue;
      }
      default:
        return last_error();
    }
  }
}

// Ignoring the write's result is fine for a full pipe: its unread bytes already wake accept().
void LocalListener::stop() {
  char b = 1;
  (void)!::write(wake_write_.get(), &b, 1);
}

}  // namespace tl::platform
