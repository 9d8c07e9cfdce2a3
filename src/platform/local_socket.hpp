#pragma once
// Local stream sockets private to this user (the session token service of running clients): a
// listener and its connections, with the peer's user and process as the system recorded them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/os_handle.hpp"
#include "platform/result.hpp"

namespace tl::platform {

namespace fs = std::filesystem;

// A connected local stream socket. Move-only; one thread uses it at a time, except for
// `shut_down`, which any thread may call while the object lives.
class LocalConnection {
 public:
  LocalConnection() = default;

  // Connects to the socket at `path`.
  static SystemResult<LocalConnection> connect(const fs::path& path);
  bool is_open() const { return handle_.valid(); }

  struct Peer {
    std::uint32_t uid = 0;
    std::uint32_t pid = 0;
  };
  // The peer's user and process as the system recorded them when the connection was made.
  std::optional<Peer> peer() const;
  // Waits at most `timeout` for bytes and reads up to `size` of them: the count, 0 at the end of
  // the stream. std::errc::timed_out when nothing arrived in time.
  SystemResult<std::size_t> read(void* buffer, std::size_t size, std::chrono::milliseconds timeout);
  // Writes all of `bytes` within `timeout` (std::errc::timed_out otherwise).
  std::error_code write_all(std::string_view bytes, std::chrono::milliseconds timeout);
  // Ends both directions at once: the peer sees the end of the stream, and a read or write
  // waiting in another thread returns. The descriptor stays allocated until destruction.
  void shut_down() const;

 private:
  friend class LocalListener;
  explicit LocalConnection(OsHandle handle) : handle_(std::move(handle)) {}
  OsHandle handle_;
};

// A listening local stream socket, private to this user.
class LocalListener {
 public:
  // Listens at `path`. Its folder is created private (0700) when missing; an existing one must be
  // a folder of this user, and loses any group and other permissions. The socket file gets mode
  // 0600. A socket file at `path` that refuses connections was left by a process that ended and
  // is replaced; anything else there is refused. A lock file beside the socket serialises two
  // starts checking and binding at the same time. No listener (a null pointer) when a live server
  // already accepts connections at `path`: nothing was touched then.
  static SystemResult<std::unique_ptr<LocalListener>> listen(const fs::path& path);
  ~LocalListener();  // closes; removes the socket file while it is still this listener's
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  const fs::path& path() const { return path_; }
  // Waits for the next connection: none once `stop` has been called; the error on a failure of
  // the listening socket. Interrupted and aborted connections are skipped.
  SystemResult<std::optional<LocalConnection>> accept();
  // Makes every waiting and later `accept` return none. Any thread.
  void stop();

 private:
  LocalListener() = default;
  OsHandle handle_;
  OsHandle wake_read_;
  OsHandle wake_write_;
  std::uint64_t inode_ = 0;  // of the socket file this listener bound
  fs::path path_;
};

}  // namespace tl::platform
