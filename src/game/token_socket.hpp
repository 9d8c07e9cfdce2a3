#pragma once
// The session token service: a local socket through which running clients ask for a fresh game
// token (token_socket_reply.hpp). The socket lives in a private folder (0700) of the user's
// runtime folder, its file is 0600, and each peer's user id must be the launcher's (SO_PEERCRED);
// a peer of another user is closed without a reply. A second launcher finds the socket answering
// and leaves it to the first.
//
// Connections: one thread each, one request and one reply each. A request line has at most 128
// bytes; every read must bring bytes within `read_timeout`, and the whole exchange must end within
// `exchange_timeout`; otherwise the connection is closed without a reply.
//
// A failure of the listening socket does not end the service: accepting is tried again every
// 200 ms until the server stops.
//
// Flood resistance: at most `max_connections` connections are served at once, and a connection
// beyond that is closed at once instead of queueing. An idle connection holds its slot for at
// most `read_timeout`. And when every slot is taken, a connection from a client this launcher
// started (the registry confirms the peer's process) takes the slot of the oldest connection from
// any other process, which is closed without a reply (such a peer could only have been answered
// "ERR unknown" or "ERR bad_request"). So idle connections of other processes never keep a
// started client from being served.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "game/token_socket_reply.hpp"
#include "platform/local_socket.hpp"

namespace tl::game {

namespace fs = std::filesystem;

// The variable through which every started client learns the socket's path.
inline constexpr const char* kTokenSocketVariable = "TARVEL_TOKEN_SOCKET";
inline constexpr std::size_t kTokenLineMax = 128;

// runtime folder / "net.tarvel.launcher" / "token.sock"; none without a runtime folder.
std::optional<fs::path> token_socket_path();

struct TokenSocketLimits {
  std::size_t max_connections = 16;
  std::chrono::milliseconds read_timeout{5000};
  std::chrono::milliseconds exchange_timeout{30000};
};

class TokenServer {
 public:
  enum class Start {
    kServing,          // the accept loop runs
    kServedElsewhere,  // another launcher serves the socket; this server ends silently
    kFailed            // the socket could not be set up; this server ends silently
  };

  explicit TokenServer(TokenServices services, TokenSocketLimits limits = {});
  ~TokenServer();  // stop()
  TokenServer(const TokenServer&) = delete;
  TokenServer& operator=(const TokenServer&) = delete;

  // Sets the socket up at `path` and starts the accept loop on a thread of its own. Call once.
  Start start(const fs::path& path);
  // Stops accepting, closes every connection that waits for its request, waits for the
  // connection threads (one in a token request finishes it first) and removes the socket file.
  // Safe to call more than once, from the thread that started the server.
  void stop();

 private:
  struct Slot {
    std::unique_ptr<platform::LocalConnection> connection;
    bool started_client = false;  // the peer is a client this launcher started
    bool done = false;            // its thread has finished (mutex_)
    bool counted = true;          // holds a slot; false once displaced (mutex_)
    std::thread thread;
  };

  void accept_loop();
  // Admits a connection or refuses it (false); requires mutex_ held.
  bool admit(bool started_client);
  void serve(platform::LocalConnection& connection, std::uint32_t pid);
  void join_finished();

  TokenServices services_;
  TokenSocketLimits limits_;
  std::unique_ptr<platform::LocalListener> listener_;
  std::thread accept_thread_;
  std::mutex stop_mutex_;  // guards stopping_
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::mutex mutex_;  // guards slots_ and each Slot's `done` and `counted`
  std::list<Slot> slots_;
};

}  // namespace tl::game
