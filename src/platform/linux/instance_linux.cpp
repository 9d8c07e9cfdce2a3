// Linux: the one-instance lock. The first instance listens on a Unix socket named after the
// application id in the user's runtime folder (the folder 0700, the socket 0600). A later start
// connects, sends its message and ends; a socket file whose connect is refused was left by a
// process that died and is replaced. A small lock file serialises the check-and-bind of two
// starts racing each other.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/instance.hpp"
#include "platform/known_folders.hpp"
#include "platform/linux/last_error.hpp"
#include "platform/linux/unique_fd.hpp"

namespace tl::platform {

namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr int kIoTimeoutMs = 2000;

struct Place {
  fs::path socket;
  fs::path lock;
};

// The socket and lock-file paths, after checking that the runtime folder is this user's private
// folder (created 0700 when missing).
std::optional<Place> place_for(std::string_view app_id, std::string& error) {
  auto dir = runtime_dir();
  if (!dir) {
    error = "no runtime folder";
    return std::nullopt;
  }
  if (::mkdir(dir->c_str(), 0700) != 0 && errno != EEXIST) {
    error = dir->string() + ": " + last_error().message();
    return std::nullopt;
  }
  struct stat st {};
  if (::lstat(dir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0) {
    error = dir->string() + ": not a private folder of this user";
    return std::nullopt;
  }
  Place place{*dir / (std::string(app_id) + "-si.sock"), *dir / (std::string(app_id) + "-si.lock")};
  if (place.socket.string().size() >= sizeof(sockaddr_un{}.sun_path)) {
    error = place.socket.string() + ": path too long for a socket";
    return std::nullopt;
  }
  return place;
}

sockaddr_un instance_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.string().size());
  return addr;
}

void set_timeouts(int fd) {
  timeval tv{kIoTimeoutMs / 1000, (kIoTimeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Connects to the socket; the error is the connect's.
std::pair<UniqueFd, std::error_code> connect_to(const fs::path& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return {UniqueFd(), last_error()};
  set_timeouts(fd.get());
  sockaddr_un addr = instance_address(path);
  while (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == EINTR) continue;
    return {UniqueFd(), last_error()};
  }
  return {std::move(fd), std::error_code{}};
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Hands the message to the live instance and waits briefly for its receipt.
void forward(int fd, std::string_view message) {
  if (send_all(fd, message.substr(0, kMaxMessage))) {
    ::shutdown(fd, SHUT_WR);
    char ack = 0;
    while (::recv(fd, &ack, 1, 0) < 0 && errno == EINTR) {
    }
  }
}

class SocketInstanceLock final : public InstanceLock {
 public:
  SocketInstanceLock(UniqueFd listener, fs::path path, ino_t inode,
                     std::function<void(std::string)> on_message)
      : listener_(std::move(listener)),
        path_(std::move(path)),
        inode_(inode),
        on_message_(std::move(on_message)) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) == 0) {
      wake_read_.reset(pipe_fds[0]);
      wake_write_.reset(pipe_fds[1]);
    }
    thread_ = std::thread([this] { serve(); });
  }

  ~SocketInstanceLock() override {
    if (wake_write_.valid()) {
      char b = 1;
      (void)!::write(wake_write_.get(), &b, 1);
    }
    if (thread_.joinable()) thread_.join();
    // Remove the socket file only while it is still ours.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_) ::unlink(path_.c_str());
  }

 private:
  void serve() {
    while (true) {
      pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      int n = ::poll(fds, wake_read_.valid() ? 2 : 1, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (wake_read_.valid() && fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client.valid()) continue;
      handle(client.get());
    }
  }

  void handle(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      return;  // only this user's own starts are heard
    }
    set_timeouts(fd);
    std::string message;
    char buf[4096];
    while (message.size() < kMaxMessage) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      message.append(buf, static_cast<std::size_t>(n));
    }
    (void)send_all(fd, "\n");
    if (!message.empty() && on_message_) on_message_(std::move(message));
  }

  UniqueFd listener_;
  fs::path path_;
  ino_t inode_;
  std::function<void(std::string)> on_message_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  std::thread thread_;  // runs serve() until the wake pipe is written
};

}  // namespace

InstanceResult acquire_instance(std::string_view app_id, std::string_view message,
                                std::function<void(std::string)> on_message) {
  InstanceResult result;
  auto place = place_for(app_id, result.error);
  if (!place) return result;

  UniqueFd lock(::open(place->lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) {
    result.error = place->lock.string() + ": " + last_error().message();
    return result;
  }
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      result.error = place->lock.string() + ": " + last_error().message();
      return result;
    }
  }

  auto [peer, connect_error] = connect_to(place->socket);
  if (peer.valid()) {
    forward(peer.get(), message);
    result.role = InstanceRole::kForwarded;
    return result;
  }
  if (connect_error != std::errc::connection_refused &&
      connect_error != std::errc::no_such_file_or_directory) {
    result.error = place->socket.string() + ": " + connect_error.message();
    return result;
  }
  // Nobody listens: a socket file left behind is stale. Anything else in its place is refused.
  struct stat st {};
  if (::lstat(place->socket.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || ::unlink(place->socket.c_str()) != 0) {
      result.error = place->socket.string() + ": cannot replace the stale lock";
      return result;
    }
  }
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr = instance_address(place->socket);
  if (!listener.valid() ||
      ::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(place->socket.c_str(), 0600) != 0 || ::listen(listener.get(), 16) != 0 ||
      ::lstat(place->socket.c_str(), &st) != 0) {
    result.error = place->socket.string() + ": " + last_error().message();
    return result;
  }
  result.role = InstanceRole::kPrimary;
  result.lock = std::make_unique<SocketInstanceLock>(std::move(listener), place->socket, st.st_ino,
                                                     std::move(on_message));
  return result;
}

bool instance_running(std::string_view app_id) {
  std::string error;
  auto place = place_for(app_id, error);
  if (!place) return false;
  auto [peer, connect_error] = connect_to(place->socket);
  return peer.valid();
}

}  // namespace tl::platform
