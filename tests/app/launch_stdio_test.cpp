// The game launch through the headless shell: the real launcher fetches a real signed release
// from a loopback server, gets game tokens from the fixture account server over TLS, starts fake
// clients, serves them fresh tokens on its socket, lists and stops them.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/local_socket.hpp"
#include "platform/processes.hpp"
#include "support/env_override.hpp"
#include "support/fixture_host_server.hpp"
#include "support/game_tree.hpp"
#include "support/launcher_process.hpp"
#include "support/release.hpp"
#include "support/remote_account_server.hpp"
#include "support/sandbox.hpp"

namespace tl::test {
namespace {

// `path` with the system's own separators (a path the launcher built, as a client sees it).
std::string native(fs::path path) {
  return path.make_preferred().string();
}

using fixture::AuthAction;

struct LaunchStdio {
  Sandbox box;
  fs::path game = box.root() / "Game";
  fs::path tree = box.root() / "tree";
  fs::path reports = box.root() / "reports";
  fs::path data = game / "launcher";
  LoopbackServer release_server;
  RemoteAccountServer accounts;
  SigningKey key = make_signing_key(box.root() / "keys");
  std::vector<std::uint32_t> pids;
  EnvOverride env;

  LaunchStdio() {
#ifdef _WIN32
    // The launcher's token pipe is named after its instance id: this process speaks to the
    // launcher of the box.
    env.set("TARVEL_DEV_INSTANCE_ID", box.env().at("TARVEL_DEV_INSTANCE_ID"));
#endif
    for (const fs::path& root : {tree, game}) {
      make_game_tree(root);
      write_text(root / "tidal/x64/dxvk/d3d9.dll", "DXVK d3d9");
    }
    publish_release(tree, box.root() / "release", key, "1.4.2");
    release_server.serve_folder("/", box.root() / "release");
    fs::create_directories(reports);
    write_text(box.root() / "Windows/System32/vulkan-1.dll", "loader");
    write_text(data / "data/config.json",
               R"({"game": {"multiDelayMs": 30, "extraArgs": "-e"}, "ui": {"rendererRev": 1}})");
    accounts.write_ca(box.root() / "ca.pem");
    fs::path config = write_server_config(
        box.root() / "server.json", Json{{"manifestUrl", release_server.url("/manifest.json")},
                                         {"authUrl", accounts.base_url()}});
    box.extra = dev_env(config, key.public_b64, box.root() / "ca.pem");
    box.extra["SystemRoot"] = (box.root() / "Windows").string();
    box.extra["FAKE_CLIENT_REPORT"] = (reports / "{pid}.json").string();
    box.extra["FAKE_CLIENT_TOKEN"] = "{user}";
  }

  ~LaunchStdio() {
    for (std::uint32_t pid : pids) kill_client(pid);
  }

  // Ends the client `pid` at once, if it still runs, and waits for its end (Windows keeps the
  // executable of a running process from being removed with the test's folder).
  static void kill_client(std::uint32_t pid) {
    auto start = platform::process_start_time(pid);
    if (!start) return;
    if (auto process = platform::open_process(pid, *start)) {
      (void)process->send(platform::ProcessSignal::kKill);
      (void)platform::wait_processes_ended({&*process}, std::chrono::seconds(5));
    }
  }

  StdioSession start() {
    fs::path exe = box.install_launcher(data);
    return StdioSession(exe, box.env(), box.root());
  }

  std::string sign_in(StdioSession& s, const std::string& login) {
    accounts.add_account({login, "pw-" + login, {}});
    Json input = {{"id", ""},
                  {"login", login},
                  {"nick", ""},
                  {"class", ""},
                  {"note", ""},
                  {"profile", ""},
                  {"password", "pw-" + login},
                  {"captcha", nullptr}};
    Answer a = s.call("account_save", {{"account", input}});
    EXPECT_TRUE(a.is_ok()) << a.err;
    for (const auto& view : (*a.ok)["accounts"]) {
      if (view["login"] == login) return view["id"];
    }
    return "";
  }

  // The started clients of a launch answer, remembered for the clean-up.
  std::vector<std::uint32_t> started(const Answer& a) {
    std::vector<std::uint32_t> out;
    if (!a.is_ok()) return out;
    for (const auto& s : (*a.ok)["started"]) out.push_back(s["pid"]);
    pids.insert(pids.end(), out.begin(), out.end());
    return out;
  }

  // A client's report once it holds its first token reply ("suffix" ".exec": the report of the
  // program it replaced itself with).
  Json report(std::uint32_t pid, const std::string& suffix = "") const {
    if (auto found = await_client_report(reports, pid, suffix, std::chrono::seconds(15))) {
      return *found;
    }
    ADD_FAILURE() << "no report of client " << pid;
    return Json::object();
  }
  std::size_t report_count() const {
    return client_report_count(reports);
  }
};

fs::path socket_of(const LaunchStdio& w) {
#ifdef _WIN32
  // The pipe namespace; the pipe's name carries the launcher's instance id, which this process
  // takes for its connections (LaunchStdio sets it).
  (void)w;
  return fs::path(L"\\\\.\\pipe") / "net.tarvel.launcher" / "token.sock";
#else
  return w.box.runtime_dir() / "net.tarvel.launcher" / "token.sock";
#endif
}

// What one connection to the launcher's socket got back before the launcher closed it.
struct SocketAnswer {
  std::string reply;
  bool closed = false;
  std::chrono::milliseconds took{0};
};

SocketAnswer ask_socket(const fs::path& socket, const std::string& bytes) {
  SocketAnswer out;
  auto t0 = std::chrono::steady_clock::now();
  auto c = platform::LocalConnection::connect(socket);
  EXPECT_TRUE(c) << (c ? "" : c.error().message());
  if (!c) return out;
  if (!bytes.empty()) {
    EXPECT_FALSE(c->write_all(bytes, std::chrono::seconds(2)));
  }
  char buf[256];
  while (true) {
    auto n = c->read(buf, sizeof buf, std::chrono::seconds(15));
    if (!n && n.error() == std::errc::timed_out) break;
    if (!n || *n == 0) {
      out.closed = true;
      break;
    }
    out.reply.append(buf, *n);
  }
  out.took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  return out;
}

std::string arg_value(const Json& report, const std::string& prefix) {
  for (const auto& a : report["args"]) {
    std::string text = a.get<std::string>();
    if (text.rfind(prefix, 0) == 0) return text.substr(prefix.size());
  }
  return "";
}

TEST(LaunchStdio, TwoAccountsStartGetTokensOnTheSocketAndAreListedAndStopped) {
  LaunchStdio w;
  auto s = w.start();
  std::string ann = w.sign_in(s, "Ann");
  std::string bob = w.sign_in(s, "Bob");

  Answer launched =
      s.call("launch_game", {{"request", Json::array({"x64", Json::array({ann, bob})})}});
  ASSERT_TRUE(launched.is_ok()) << launched.err;
  auto pids = w.started(launched);
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_EQ((*launched.ok)["started"][0]["account"], "Ann");
  EXPECT_EQ((*launched.ok)["started"][1]["account"], "Bob");
  EXPECT_EQ((*launched.ok)["challenge"], nullptr);

  fs::path socket = socket_of(w);
  for (std::size_t i = 0; i < 2; ++i) {
    Json report = w.report(pids[i]);
    std::string login = i == 0 ? "Ann" : "Bob";
    EXPECT_EQ(arg_value(report, "user:"), login);
    EXPECT_EQ(report["args"].back(), "-e");
    EXPECT_EQ(w.accounts.consume_game_token(arg_value(report, "pwd:")), login);
    EXPECT_EQ(report["cwd"], native(w.game / "tidal/x64"));
    EXPECT_EQ(report["dxvkLogLevel"], "info");
    EXPECT_EQ(report["dxvkLogPath"], native(w.data / "logs/graphics"));
    EXPECT_EQ(report["inherited"], Json::array()) << "no file or socket of the launcher";
    // The client asked the launcher's socket for a fresh token and got one for its account.
    EXPECT_EQ(report["tokenSocket"], socket.string());
    ASSERT_EQ(report["tokenReplies"].size(), 1u);
    std::string reply = report["tokenReplies"][0].is_string() ? report["tokenReplies"][0] : "";
    ASSERT_EQ(reply.rfind("OK ", 0), 0u) << report.dump();
    EXPECT_EQ(w.accounts.consume_game_token(reply.substr(3)), login);
  }

  Answer listed = s.call("clients_list");
  ASSERT_TRUE(listed.is_ok()) << listed.err;
  ASSERT_EQ(listed.ok->size(), 2u);
  for (const auto& entry : *listed.ok) {
    EXPECT_EQ(entry["account"], entry["login"] == "Ann" ? ann : bob);
  }
  Answer views = s.call("accounts_list");
  for (const auto& view : *views.ok) EXPECT_GT(view["lastUsed"].get<std::uint64_t>(), 0u);

  Answer stopped = s.call("stop_clients", {{"pids", Json::array()}});
  ASSERT_TRUE(stopped.is_ok()) << stopped.err;
  EXPECT_EQ(*stopped.ok, 2);
  EXPECT_EQ(s.finish(), 0);
  EXPECT_FALSE(fs::exists(socket)) << "the socket is removed at exit";
}

TEST(LaunchStdio, ChallengeOnTheSecondAccountThenConfirmedCodeStoresNothing) {
  LaunchStdio w;
  w.box.extra.erase("FAKE_CLIENT_TOKEN");  // only the launch asks the server for tokens here
  auto s = w.start();
  std::string ann = w.sign_in(s, "Ann");
  std::string bob = w.sign_in(s, "Bob");
  std::string cid = w.sign_in(s, "Cid");
  w.accounts.require_launch_challenge("Bob", "newDevice");

  Json request = {{"profile", ""}, {"accounts", Json::array({ann, bob, cid})}};
  Answer launched = s.call("launch_game", {{"request", request}});
  ASSERT_TRUE(launched.is_ok()) << launched.err;
  EXPECT_EQ(w.started(launched).size(), 1u);
  const Json& challenge = (*launched.ok)["challenge"];
  EXPECT_EQ(challenge["reason"], "newDevice");
  EXPECT_EQ(challenge["login"], "Bob");
  EXPECT_EQ(challenge["account"], bob);
  EXPECT_EQ(w.accounts.count(AuthAction::kGameToken), 2u) << "Cid is not asked for";

  std::string before = read_text(w.data / "data/accounts.json");
  auto sessions = w.accounts.sessions();
  Answer verified =
      s.call("account_verify", {{"ticket", challenge["ticket"]}, {"code", w.accounts.code()}});
  ASSERT_TRUE(verified.is_ok()) << verified.err;
  EXPECT_EQ(read_text(w.data / "data/accounts.json"), before) << "nothing stored";
  EXPECT_EQ(w.accounts.sessions(), sessions);

  // Confirmed: the page starts the launch again, and Bob's client starts.
  Answer again = s.call("launch_game", {{"request", Json::array({"x64", Json::array({bob})})}});
  ASSERT_TRUE(again.is_ok()) << again.err;
  EXPECT_EQ(w.started(again).size(), 1u);
  EXPECT_EQ((*again.ok)["started"][0]["account"], "Bob");
  (void)s.call("stop_clients", {{"pids", Json::array()}});
}

TEST(LaunchStdio, RequestShapesAndAManifestThatCannotBeHad) {
  LaunchStdio w;
  auto s = w.start();
  EXPECT_EQ(s.call("launch_game", Json::object()).err, "missing field `request`");
  EXPECT_EQ(s.call("launch_game", {{"request", Json::array({"x64"})}}).err,
            "invalid length 1, expected struct LaunchRequest with 2 elements");
  EXPECT_EQ(s.call("launch_game", {{"request", {{"profile", "x64"}}}}).err,
            "missing field `accounts`");
  fixture::Fault missing;
  missing.status = 404;
  w.release_server.set_fault("/manifest.json", missing);
  EXPECT_EQ(s.call("launch_game", {{"request", Json::array({"", Json::array()})}}).err,
            "err.manifestUnavailable");
}

TEST(LaunchStdio, OneClientWithoutAccountsTheClientLimitAndIntegrityFailures) {
  LaunchStdio w;
  auto s = w.start();
  Json none = {{"profile", "x64"}, {"accounts", Json::array()}};
  Answer one = s.call("launch_game", {{"request", none}});
  ASSERT_TRUE(one.is_ok()) << one.err;
  auto pids = w.started(one);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_EQ((*one.ok)["started"][0]["account"], "");
  EXPECT_EQ(w.report(pids[0])["args"], Json::array({"startbypatcher", "-e"}));

  // Seven accounts are refused before anything happens; six pass the limit (and fail as unknown).
  Json seven = Json::array({"a", "b", "c", "d", "e", "f", "g"});
  EXPECT_EQ(s.call("launch_game", {{"request", Json::array({"x64", seven})}}).err,
            "err.tooManyClients|6");
  seven.erase(seven.size() - 1);
  EXPECT_EQ(s.call("launch_game", {{"request", Json::array({"x64", seven})}}).err,
            "err.launchFailed|a, b, c, d, e, f");

  // Files beside the client that are not the release's start nothing.
  fs::path client_dir = w.game / "tidal/x64";
  struct Case {
    fs::path file;
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {client_dir / "x.asi", "a plug-in", "err.foreignDll|tidal/x64/x.asi"},
      {client_dir / "D3D9.DLL", "another d3d9", "err.foreignDll|tidal/x64/D3D9.DLL"},
      // Kept by the renderer (not DXVK's), then refused by the check.
      {client_dir / "d3d9.dll", "another d3d9", "err.foreignDll|tidal/x64/d3d9.dll"},
  };
  for (const Case& c : cases) {
    fs::remove(client_dir / "d3d9.dll");
    write_text(c.file, c.text);
    EXPECT_EQ(s.call("launch_game", {{"request", none}}).err, c.error) << c.file;
    EXPECT_EQ(read_text(c.file), c.text);
    fs::remove(c.file);
  }
  // A changed executable (a new file renamed over it: the running one cannot be written). Windows
  // keeps the file of a running program from being replaced: the client is stopped first there.
#ifdef _WIN32
  EXPECT_EQ(*s.call("stop_clients", {{"pids", Json::array()}}).ok, 1);
#endif
  fs::path exe = client_dir / "tidalclient64.exe";
  fs::copy_file(exe, w.box.root() / "changed.exe");
  std::ofstream(w.box.root() / "changed.exe", std::ios::binary | std::ios::app) << "x";
  fs::rename(w.box.root() / "changed.exe", exe);
  EXPECT_EQ(s.call("launch_game", {{"request", none}}).err,
            "err.clientModified|tidal/x64/tidalclient64.exe");
  EXPECT_EQ(w.report_count(), 1u) << "only the first client started";
  (void)s.call("stop_clients", {{"pids", Json::array()}});
}

TEST(LaunchStdio, RevokedFirstAccountIsSignedOutAndTheOthersStart) {
  LaunchStdio w;
  auto s = w.start();
  std::string ann = w.sign_in(s, "Ann");
  std::string bob = w.sign_in(s, "Bob");
  std::string cid = w.sign_in(s, "Cid");
  w.accounts.revoke_sessions("Ann");

  Answer launched =
      s.call("launch_game", {{"request", Json::array({"x64", Json::array({ann, bob, cid})})}});
  ASSERT_TRUE(launched.is_ok()) << launched.err;
  ASSERT_EQ(w.started(launched).size(), 2u);
  EXPECT_EQ((*launched.ok)["started"][0]["account"], "Bob");
  EXPECT_EQ((*launched.ok)["started"][1]["account"], "Cid");
  EXPECT_EQ((*launched.ok)["failed"], Json::array({"err.auth.revoked|Ann"}));
  EXPECT_EQ((*launched.ok)["signedOut"], Json::array({ann}));
  Answer views = s.call("accounts_list");
  ASSERT_TRUE(views.is_ok()) << views.err;
  for (const auto& view : *views.ok) EXPECT_EQ(view["signedIn"], view["id"] != ann);

  // Alone, the signed-out account fails the call.
  EXPECT_EQ(s.call("launch_game", {{"request", Json::array({"x64", Json::array({ann})})}}).err,
            "err.auth.revoked|Ann");
  (void)s.call("stop_clients", {{"pids", Json::array()}});
}

TEST(LaunchStdio, SocketAnswersOnlyClientsItStartedForTheirLoginAndExecutable) {
  LaunchStdio w;
  w.box.extra["FAKE_CLIENT_TOKEN"] = "Bob";  // every client asks for another login
  std::string ann;
  {
    auto s = w.start();
    ann = w.sign_in(s, "Ann");
    Answer launched =
        s.call("launch_game", {{"request", Json::array({"x64", Json::array({ann})})}});
    auto pids = w.started(launched);
    ASSERT_EQ(pids.size(), 1u) << launched.err;
    EXPECT_EQ(w.report(pids[0])["tokenReplies"], Json::array({"ERR unknown"}));

    fs::path socket = socket_of(w);
    EXPECT_EQ(ask_socket(socket, "TOKEN Ann\n").reply, "ERR unknown\n") << "not started by it";
    EXPECT_EQ(ask_socket(socket, "PLEASE Ann\n").reply, "ERR bad_request\n");
    SocketAnswer full = ask_socket(socket, "TOKEN " + std::string(124, 'a'));  // 130 bytes
    EXPECT_TRUE(full.closed);
    EXPECT_EQ(full.reply, "");
    SocketAnswer silent = ask_socket(socket, "");
    EXPECT_TRUE(silent.closed);
    EXPECT_EQ(silent.reply, "");
    EXPECT_GE(silent.took, std::chrono::milliseconds(4500)) << "a read may take 5 s";
    EXPECT_EQ(*s.call("stop_clients", {{"pids", Json::array()}}).ok, 1);
    EXPECT_EQ(s.finish(), 0);
  }

#ifndef _WIN32
  // A client that replaces its executable is served before and refused after (Windows has no
  // exec).
  fs::path elsewhere = make_game_tree(w.box.root() / "elsewhere", {"tidalclient64.exe"})[0];
  w.box.extra["FAKE_CLIENT_TOKEN"] = "{user}";
  w.box.extra["FAKE_CLIENT_EXEC"] = elsewhere.string();
  auto s = w.start();
  Answer launched = s.call("launch_game", {{"request", Json::array({"x64", Json::array({ann})})}});
  auto pids = w.started(launched);
  ASSERT_EQ(pids.size(), 1u) << launched.err;
  std::string before = w.report(pids[0])["tokenReplies"][0];
  EXPECT_EQ(before.rfind("OK ", 0), 0u) << before;
  EXPECT_EQ(w.report(pids[0], ".exec")["tokenReplies"], Json::array({"ERR unknown"}));
#endif
}

}  // namespace
}  // namespace tl::test
