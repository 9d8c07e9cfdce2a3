// The session token service on its real socket: clients started by a launch ask for fresh tokens;
// everything else is refused, closed or ignored as the protocol says, and a flood of idle
// connections does not keep a started client from its token.

#include "game/token_socket.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#ifdef _WIN32
#include <process.h>
#endif
#include <cstring>

#include "launch_world.hpp"
#include "platform/local_socket.hpp"

namespace tl::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::uint32_t current_pid() {
#ifdef _WIN32
  return static_cast<std::uint32_t>(_getpid());
#else
  return static_cast<std::uint32_t>(::getpid());
#endif
}

// What one connection got back: the bytes until the service closed it.
struct Exchange {
  std::string reply;
  bool closed = false;  // the service ended the connection (end of stream or reset)
  milliseconds took{0};
};

// True when the service ended the connection (the end of the stream, or a failure other than a
// time-out) while waiting up to `wait` for one byte.
bool ended(platform::LocalConnection& c, milliseconds wait) {
  char b = 0;
  auto n = c.read(&b, 1, wait);
  return n ? *n == 0 : n.error() != std::errc::timed_out;
}

Exchange converse(const fs::path& socket, const std::string& bytes,
                  milliseconds wait = milliseconds(10000)) {
  Exchange out;
  auto t0 = Clock::now();
  auto c = platform::LocalConnection::connect(socket);
  EXPECT_TRUE(c) << (c ? "" : c.error().message());
  if (!c) return out;
  if (!bytes.empty()) {
    EXPECT_FALSE(c->write_all(bytes, milliseconds(2000)));
  }
  char buf[256];
  while (true) {
    auto n = c->read(buf, sizeof buf, wait);
    if (!n && n.error() == std::errc::timed_out) break;
    if (!n || *n == 0) {
      out.closed = true;
      break;
    }
    out.reply.append(buf, *n);
  }
  out.took = std::chrono::duration_cast<milliseconds>(Clock::now() - t0);
  return out;
}

struct TokenWorld : LaunchWorld {
  fs::path socket = dir.path() / "run" / "net.tarvel.launcher" / "token.sock";
  game::TokenServer service;

  // The service's own limits by default: a loaded machine (or wine) may take longer than a short
  // read limit between a connection and its first line. Tests of the time-outs pass short ones.
  explicit TokenWorld(game::TokenSocketLimits limits = {}) : service(services(), limits) {
    EXPECT_EQ(service.start(socket), game::TokenServer::Start::kServing);
    client_vars.emplace_back(game::kTokenSocketVariable, socket.string());
  }

  game::TokenServices services() {
    return game::TokenServices{
        .registry = registry,
        .accounts = accounts,
        .accounts_file = [this] { return accounts_file; },
        .server = [this] { return server_config; },
        .routes = routes,
        .client_env = [this] { return trusting(server.ca_pem()); },
    };
  }

  // Launches one client for `id` that asks the service for a token as `ask` ("{user}" is its
  // login) and returns its pid once it has recorded the reply.
  std::uint32_t client_asking(const std::string& id, const std::string& ask) {
    client_vars.emplace_back("FAKE_CLIENT_TOKEN", ask);
    auto outcome = launch("x64", {id});
    client_vars.pop_back();
    EXPECT_TRUE(outcome && outcome->started.size() == 1) << (outcome ? "" : outcome.error().wire());
    return outcome && !outcome->started.empty() ? outcome->started[0].process.pid : 0;
  }
  Json replies(std::uint32_t pid, std::size_t count = 1, const std::string& suffix = "") {
    auto deadline = Clock::now() + std::chrono::seconds(15);
    Json r = report(pid, suffix);
    while (r["tokenReplies"].size() < count && Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(10));
      r = report(pid, suffix);
    }
    return r["tokenReplies"];
  }
};

std::string token_of(const Json& reply) {
  std::string text = reply.is_string() ? reply.get<std::string>() : "";
  return text.rfind("OK ", 0) == 0 ? text.substr(3) : "";
}

TEST(TokenSocket, StartedClientsGetFreshTokensForTheirOwnLoginOnly) {
  TokenWorld w;
  std::string ann = w.add_account("Ann");

  std::uint32_t same = w.client_asking(ann, "{user}");
  std::string token = token_of(w.replies(same)[0]);
  ASSERT_EQ(token.size(), 20u) << w.replies(same).dump();
  EXPECT_EQ(w.server.consume_game_token(token), "Ann");
  EXPECT_EQ(w.report(same)["tokenSocket"], w.socket.string());

  std::uint32_t capitals = w.client_asking(ann, "  {USER}\t");
  EXPECT_EQ(token_of(w.replies(capitals)[0]).size(), 20u) << "ASCII case of the login ignored";
  std::uint32_t other = w.client_asking(ann, "Bob");
  EXPECT_EQ(w.replies(other)[0], "ERR unknown");

  // The service checks the process on every request: signed out in the launcher, it is refused
  // without asking the server.
  std::size_t asked = w.server.count(AuthAction::kGameToken);
  w.accounts.with([&](net::AccountStore& s) { (void)net::take_secret(s, ann); });
  ask_again(w.reports, same);
  EXPECT_EQ(w.replies(same, 2)[1], "ERR revoked");
  EXPECT_EQ(w.server.count(AuthAction::kGameToken), asked);
}

TEST(TokenSocket, AnswersOfTheAccountServer) {
  TokenWorld w;
  std::string ann = w.add_account("Ann");
  std::uint32_t pid = w.client_asking(ann, "{user}");
  ASSERT_EQ(token_of(w.replies(pid)[0]).size(), 20u);
  std::size_t n = 1;
  auto ask = [&] {
    ask_again(w.reports, pid);
    ++n;
    return w.replies(pid, n)[n - 1];
  };

  w.server.script(AuthAction::kGameToken, {500, R"({"error":"boom"})"});
  EXPECT_EQ(ask(), "ERR server");
  w.server.script(AuthAction::kGameToken, {200, R"({"token":"too-short"})"});
  EXPECT_EQ(ask(), "ERR server");
  w.server.script(AuthAction::kGameToken,
                  {200, R"({"challenge":{"ticket":"t-1","reason":"newDevice"}})"});
  EXPECT_EQ(ask(), "ERR code");
  EXPECT_EQ(w.pending.size(), 0u) << "nothing is registered";
  std::string saved = w.server_config.auth_url;
  w.server_config.auth_url = "http://127.0.0.1:1/api";
  EXPECT_EQ(ask(), "ERR server") << "no authentication client";
  w.server_config.auth_url = saved;

  // Revoked on the server: the secret is cleared and the store saved.
  w.server.revoke_sessions("Ann");
  EXPECT_EQ(ask(), "ERR revoked");
  EXPECT_EQ(w.secret_of(ann), "");
  Json disk = Json::parse(read_text(w.accounts_file));
  EXPECT_FALSE(disk["accounts"][0].contains("device"));
}

TEST(TokenSocket, ProcessesTheLauncherDidNotStartOrThatChangedTheirExecutable) {
  TokenWorld w;
  std::string ann = w.add_account("Ann");

  // This test process is no client at all.
  EXPECT_EQ(converse(w.socket, "TOKEN Ann\n").reply, "ERR unknown\n");
  EXPECT_EQ(converse(w.socket, "HELLO Ann\n").reply, "ERR bad_request\n");
  EXPECT_EQ(converse(w.socket, "TOKENAnn\n").reply, "ERR bad_request\n");

  // A client started without an account gets nothing either.
  w.client_vars.emplace_back("FAKE_CLIENT_TOKEN", "Ann");
  auto anonymous = w.launch("x64", {});
  ASSERT_TRUE(anonymous) << anonymous.error();
  EXPECT_EQ(w.replies(anonymous->started[0].process.pid)[0], "ERR unknown");
  w.client_vars.pop_back();

#ifndef _WIN32
  // A client that replaced its executable, keeping its pid and start time (Windows has no exec).
  fs::path elsewhere = make_game_tree(w.dir.path() / "elsewhere", {"tidalclient64.exe"})[0];
  w.client_vars.emplace_back("FAKE_CLIENT_EXEC", elsewhere.string());
  std::uint32_t pid = w.client_asking(ann, "{user}");
  EXPECT_EQ(token_of(w.replies(pid)[0]).size(), 20u) << "before the exec";
  EXPECT_EQ(w.replies(pid, 1, ".exec")[0], "ERR unknown") << "after it";
  w.client_vars.pop_back();
#else
  std::uint32_t pid = w.client_asking(ann, "{user}");
  EXPECT_EQ(token_of(w.replies(pid)[0]).size(), 20u);
#endif

  // A process reusing a registered pid has another start time.
  game::RunningClient stale = *w.registry.get(pid);
  stale.process.pid = current_pid();
  w.registry.add(stale);
  EXPECT_EQ(converse(w.socket, "TOKEN Ann\n").reply, "ERR unknown\n");
}

TEST(TokenSocket, MalformedSilentAndForeignConnectionsAreClosedWithoutAReply) {
  // Short limits, so that the time-outs are seen quickly.
  TokenWorld w({16, milliseconds(400), milliseconds(3000)});
  // 130 bytes without a line feed: the 128-byte line is full.
  Exchange full = converse(w.socket, "TOKEN " + std::string(124, 'a'));
  EXPECT_TRUE(full.closed);
  EXPECT_EQ(full.reply, "");
  // Nothing sent: closed after the read limit.
  Exchange silent = converse(w.socket, "");
  EXPECT_TRUE(silent.closed);
  EXPECT_EQ(silent.reply, "");
  EXPECT_GE(silent.took, milliseconds(350));
  EXPECT_LT(silent.took, milliseconds(2500));
  // A byte now and then: the whole exchange is limited.
  auto slow = platform::LocalConnection::connect(w.socket);
  ASSERT_TRUE(slow);
  auto t0 = Clock::now();
  bool closed = false;
  for (int i = 0; i < 40 && !closed; ++i) {
    (void)slow->write_all("T", milliseconds(100));
    closed = ended(*slow, milliseconds(300));
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
  // Half a line, then the end of the stream.
  {
    auto half = platform::LocalConnection::connect(w.socket);
    ASSERT_TRUE(half);
    (void)half->write_all("TOKEN A", milliseconds(100));
  }

#ifdef _WIN32
  GTEST_SKIP() << "another user's client is kept out by the pipe's access list, which wine does "
                  "not enforce (checked on a Windows machine)";
#else
  // Another user's process (same socket, other user id): closed without a reply. The kernel
  // keeps other users out of the private folder, so the check is reached only by a process that
  // may pass through it: the superuser acting as another user.
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to act as another user";
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // Effective user "nobody" (what the peer's credentials show), file-system user root (so the
    // private folder can be passed).
    char result = 's';  // could not become the other user
    int fd = -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, w.socket.c_str(), w.socket.native().size());
    if (::syscall(SYS_setresuid, 0, 65534, 0) == 0 && ::geteuid() == 65534) {
      ::syscall(SYS_setfsuid, 0);
      fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      result = 'c';  // could not connect
    }
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      (void)!::write(fd, "TOKEN Ann\n", 10);
      char reply[64];
      ssize_t n = ::read(fd, reply, sizeof reply);
      result = n > 0 ? 'r' : 'x';  // a reply / closed without one
    }
    (void)!::write(pipe_fds[1], &result, 1);
    ::_exit(0);
  }
  char result = 0;
  ASSERT_EQ(::read(pipe_fds[0], &result, 1), 1);
  ::waitpid(child, nullptr, 0);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  if (result == 's') GTEST_SKIP() << "this system does not let the test act as another user";
  EXPECT_EQ(result, 'x');
#endif
}

TEST(TokenSocket, PrivateSocketThatASecondLauncherCannotTakeOver) {
#ifdef _WIN32
  GTEST_SKIP() << "socket files and their modes are Linux's; the pipe's first instance is "
                  "checked by LocalPipeWindows";
#else
  TokenWorld first;
  struct stat st {};
  ASSERT_EQ(::stat(first.socket.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat(first.socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  game::TokenServer second(first.services());
  EXPECT_EQ(second.start(first.socket), game::TokenServer::Start::kServedElsewhere);
  second.stop();
  EXPECT_EQ(converse(first.socket, "TOKEN x\n").reply, "ERR unknown\n") << "the first serves on";

  // A socket file nobody listens on is replaced; anything else is left alone.
  first.service.stop();
  EXPECT_FALSE(fs::exists(first.socket)) << "removed at stop";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, first.socket.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  game::TokenServer after_crash(first.services());
  EXPECT_EQ(after_crash.start(first.socket), game::TokenServer::Start::kServing);
  EXPECT_EQ(converse(first.socket, "TOKEN x\n").reply, "ERR unknown\n");
  after_crash.stop();

  write_text(first.socket, "not a socket");
  game::TokenServer refused(first.services());
  EXPECT_EQ(refused.start(first.socket), game::TokenServer::Start::kFailed);
  EXPECT_EQ(read_text(first.socket), "not a socket");
#endif
}

TEST(TokenSocket, IdleFloodDoesNotKeepAStartedClientFromItsToken) {
  // Idle connections would hold their slots for 20 s here.
  TokenWorld w({16, milliseconds(20000), milliseconds(30000)});
  std::string ann = w.add_account("Ann");
  std::uint32_t pid = w.client_asking(ann, "{user}");
  ASSERT_EQ(token_of(w.replies(pid)[0]).size(), 20u);

  std::vector<platform::LocalConnection> flood;
  for (int i = 0; i < 16; ++i) {
    auto c = platform::LocalConnection::connect(w.socket);
    ASSERT_TRUE(c);
    flood.push_back(std::move(*c));
  }
  // Wait until the service has taken all sixteen: one more is then refused at once.
  auto deadline = Clock::now() + std::chrono::seconds(5);
  Exchange extra;
  do {
    extra = converse(w.socket, "", milliseconds(1000));
  } while (!(extra.closed && extra.took < milliseconds(500)) && Clock::now() < deadline);
  EXPECT_TRUE(extra.closed);
  EXPECT_EQ(extra.reply, "");

  // The started client is served: it takes the slot of the oldest idle connection.
  ask_again(w.reports, pid);
  std::string token = token_of(w.replies(pid, 2)[1]);
  EXPECT_EQ(token.size(), 20u);
  EXPECT_EQ(w.server.consume_game_token(token), "Ann");
  int displaced = 0;
  for (auto& c : flood) {
    if (ended(c, milliseconds(50))) ++displaced;
  }
  EXPECT_EQ(displaced, 1);
}

TEST(TokenSocket, AFailureOfTheListeningSocketDoesNotEndTheService) {
#ifdef _WIN32
  GTEST_SKIP() << "made to fail through the descriptor limit, which Windows does not have";
#else
  TempDir dir;
  game::ClientRegistry registry;
  Guarded<net::AccountStore> accounts;
  net::RouteState routes;
  game::TokenServer service(game::TokenServices{
      registry, accounts, [&] { return dir.path() / "accounts.json"; },
      [] { return ServerConfig{}; }, routes, [] { return net::ClientEnvironment{}; }});
  fs::path socket = dir.path() / "run" / "token.sock";
  ASSERT_EQ(service.start(socket), game::TokenServer::Start::kServing);

  // With a descriptor limit of 1 the service can neither take the connection nor wait on its two
  // descriptors (poll fails with EINVAL): its wait for connections fails outright.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low{1, old.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  // Held for longer than the service's pauses after a failed accept and a failed wait.
  std::this_thread::sleep_for(milliseconds(700));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  ASSERT_EQ(connected, 0) << std::strerror(errno);

  // Once descriptors can be had again, the waiting connection is served.
  ASSERT_EQ(::write(fd, "HELLO\n", 6), 6);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1) << "the service stopped accepting";
  char buf[64] = {};
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "ERR bad_request\n");
#endif
}

}  // namespace
}  // namespace tl::test
