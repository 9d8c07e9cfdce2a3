/*
 * Serves token requests over a local socket, one line in and one line out per connection. An
 * accept thread checks the peer's user, admits the connection and gives it a slot with its own
 * thread, which reads the line, asks for the reply and closes. `mutex_` guards the slots, while
 * `stop_mutex_` guards only the stop flag that cuts short the pause between accept retries.
 * Finished threads are joined when the next connection arrives or at stop.
 */
#include "game/token_socket.hpp"

#include <algorithm>
#include <vector>

#include "base/version.hpp"
#include "platform/known_folders.hpp"
#include "platform/local_socket.hpp"
#include "platform/system.hpp"

namespace tl::game {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kAcceptRetryPause = std::chrono::milliseconds(200);

std::chrono::milliseconds until(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

}  // namespace

std::optional<fs::path> token_socket_path() {
  auto dir = platform::runtime_dir();
  if (!dir) return std::nullopt;
  return *dir / kAppId / "token.sock";
}

TokenServer::TokenServer(TokenServices services, TokenSocketLimits limits)
    : services_(std::move(services)), limits_(limits) {}

TokenServer::~TokenServer() {
  stop();
}

// Three outcomes: a listen error, a listen that succeeds without a listener because the socket is
// served elsewhere, and a running accept thread.
TokenServer::Start TokenServer::start(const fs::path& path) {
  auto listening = platform::LocalListener::listen(path);
  if (!listening) return Start::kFailed;
  if (!*listening) return Start::kServedElsewhere;
  listener_ = std::move(*listening);
  accept_thread_ = std::thread([this] { accept_loop(); });
  return Start::kServing;
}

// The accept thread is joined first, so no new slot can appear while the remaining connections are
// closed. A second call, such as the destructor's after an explicit stop, finds no listener and
// returns.
void TokenServer::stop() {
  if (!listener_) return;
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  listener_->stop();
  if (accept_thread_.joinable()) accept_thread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (Slot& slot : slots_) {
      // Ends a read or write the thread is waiting in, so the join below needn't wait for its
      // time-out.
      slot.connection->shut_down();
      threads.push_back(std::move(slot.thread));
    }
  }
  // Joined without `mutex_`, because each thread takes it to mark its slot done; holding it here
  // would deadlock. The slots are cleared only afterwards, since the threads still use them.
  for (std::thread& t : threads) {
    if (t.joinable()) t.join();
  }
  slots_.clear();
  listener_.reset();
}

void TokenServer::accept_loop() {
  while (true) {
    auto accepted = listener_->accept();
    if (accepted && !*accepted) return;  // stopped
    if (!accepted) {
      // The socket failed: wait a little (or for stop) and accept again.
      std::unique_lock lock(stop_mutex_);
      if (stop_cv_.wait_for(lock, kAcceptRetryPause, [this] { return stopping_; })) return;
      continue;
    }
    auto& connection = *accepted;
    join_finished();
    auto peer = connection->peer();
    if (!peer || peer->uid != platform::current_uid()) continue;  // closed without a reply
    bool started_client = services_.registry.find_same_process(peer->pid).has_value();

    // Held until the thread is stored in its slot: a very quick exchange can't mark the slot done
    // before there is a thread to join. The thread keeps a reference to the slot, so `slots_` must
    // not move its elements when others are added or erased.
    std::lock_guard lock(mutex_);
    if (!admit(started_client)) continue;  // closed at once
    Slot& slot = slots_.emplace_back();
    slot.connection = std::make_unique<platform::LocalConnection>(std::move(*connection));
    slot.started_client = started_client;
    slot.thread = std::thread([this, &slot, pid = peer->pid] {
      serve(*slot.connection, pid);
      std::lock_guard done(mutex_);
      slot.done = true;
    });
  }
}

// Call with `mutex_` held. When full, a client started by this launcher may displace the oldest
// connection that isn't from one; other peers are refused. With a limit of 2 and two strangers
// connected, a started client takes the first one's place.
bool TokenServer::admit(bool started_client) {
  std::size_t active = static_cast<std::size_t>(std::count_if(
      slots_.begin(), slots_.end(), [](const Slot& s) { return s.counted && !s.done; }));
  if (active < limits_.max_connections) return true;
  if (!started_client) return false;
  // slots_ is in order of arrival: the first match is the oldest.
  for (Slot& s : slots_) {
    if (s.counted && !s.done && !s.started_client) {
      // Frees the place at once, although the displaced thread may still be running.
      s.counted = false;
      s.connection->shut_down();
      return true;
    }
  }
  return false;
}

void TokenServer::serve(platform::LocalConnection& connection, std::uint32_t pid) {
  // One deadline covers the whole exchange, so a peer sending a byte at a time can't extend it
  // with each read.
  Clock::time_point deadline = Clock::now() + limits_.exchange_timeout;
  std::string line;
  char buffer[kTokenLineMax];
  while (true) {
    auto left = until(deadline);
    if (left.count() <= 0) return connection.shut_down();
    // Reads no more than the room left, so the line can't grow past `kTokenLineMax`.
    auto read =
        connection.read(buffer, kTokenLineMax - line.size(), std::min(limits_.read_timeout, left));
    if (!read || *read == 0) return connection.shut_down();  // time-out, failure or the end
    line.append(buffer, *read);
    if (auto lf = line.find('\n'); lf != std::string::npos) {
      // Anything after the first line feed is dropped.
      line.resize(lf);
      break;
    }
    // The limit is reached without a line feed, so the connection closes unanswered.
    if (line.size() >= kTokenLineMax) return connection.shut_down();
  }
  std::string reply = token_reply(pid, line, services_) + "\n";
  auto left = until(deadline);
  if (left.count() > 0) (void)connection.write_all(reply, left);
  connection.shut_down();
}

void TokenServer::join_finished() {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = slots_.begin(); it != slots_.end();) {
      if (!it->done) {
        ++it;
        continue;
      }
      finished.push_back(std::move(it->thread));
      it = slots_.erase(it);
    }
  }
  // Joined after the lock is released, so connections still being served aren't held up when they
  // finish.
  for (std::thread& t : finished) t.join();
}

}  // namespace tl::game
