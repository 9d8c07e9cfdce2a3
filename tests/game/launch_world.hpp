#pragma once
// What the launch and token service tests share: a game folder holding the fake client, published
// as a real signed release whose manifest the launch checks against; the fixture account server
// over TLS with signed-in accounts; the store, registry and pending challenges the launcher keeps;
// and a Windows-style system folder whose Vulkan loader a test switches on and off.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#endif

#include <chrono>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "game/client_registry.hpp"
#include "game/launch.hpp"
#include "game/launch_finish.hpp"
#include "game/launch_manifest.hpp"
#include "net/account_store.hpp"
#include "net/auth_request.hpp"
#include "net/clients.hpp"
#include "net/net_test_env.hpp"
#include "net/pending_signins.hpp"
#include "platform/processes.hpp"
#include "support/game_tree.hpp"
#include "support/release.hpp"
#include "support/remote_account_server.hpp"
#include "support/sandbox.hpp"

namespace tl::test {

using fixture::AuthAction;

// The files of the release beside the clients of the built-in profiles.
inline void fill_client_files(const fs::path& root) {
  make_game_tree(root);
  write_text(root / "tidal/x64/dxvk/d3d9.dll", "DXVK d3d9 for the 64-bit client");
  write_text(root / "tidal/dxvk/d3d9.dll", "DXVK d3d9 for the 32-bit client");
  write_text(root / "tidal/x64/engine.dll", "engine library");
  write_text(root / "tidal/x64/plugins/inner.asi", "in a sub-folder: not looked at");
}

// `path` with the system's own separators (a path the launcher built, as a client sees it).
inline std::string native(fs::path path) {
  return path.make_preferred().string();
}

// Ends the client `pid` at once, if it still runs, and waits for its end (Windows keeps the
// executable of a running process from being removed with the test's folder).
inline void kill_client(std::uint32_t pid) {
  auto start = platform::process_start_time(pid);
  if (!start) return;
  if (auto process = platform::open_process(pid, *start)) {
    (void)process->send(platform::ProcessSignal::kKill);
    (void)platform::wait_processes_ended({&*process}, std::chrono::seconds(5));
  }
}

// Has the fake client `pid`, whose report goes to `reports`, ask the token service again and
// rewrite its report: SIGUSR1 where there are signals, a file beside the report on Windows.
inline void ask_again(const fs::path& reports, std::uint32_t pid) {
#ifdef _WIN32
  write_text(reports / (std::to_string(pid) + ".json.ask"), "");
#else
  (void)reports;
  ::kill(static_cast<pid_t>(pid), SIGUSR1);
#endif
}

struct LaunchWorld {
  TempDir dir;
  fs::path tree = dir.path() / "tree";
  fs::path release = dir.path() / "release";
  fs::path game = dir.path() / "Game";
  fs::path data = dir.path() / "data";
  fs::path reports = dir.path() / "reports";
  fs::path system_root = dir.path() / "Windows";
  fs::path x64 = game / "tidal/x64/tidalclient64.exe";
  SigningKey key = make_signing_key(dir.path() / "keys");
  RemoteAccountServer server;
  ServerConfig server_config;
  net::RouteState routes;
  Guarded<net::AccountStore> accounts;
  fs::path accounts_file = net::accounts_path(data);
  net::PendingSignIns pending;
  game::ClientRegistry registry;
  game::LaunchSettings settings;
  std::shared_ptr<const update::Manifest> manifest;
  ScopedEnv system_root_env{"SystemRoot", system_root.string()};
  std::vector<std::pair<std::string, std::string>> client_vars;
  std::vector<std::uint32_t> pids;  // every client started, killed at the end

  LaunchWorld() {
    fill_client_files(tree);
    publish_release(tree, release, key, "1.4.2");
    fill_client_files(game);
    fs::create_directories(reports);
    fs::create_directories(system_root / "System32");
    set_vulkan_loader(true);
    server_config.auth_url = server.base_url();
    net::AccountStore store;
    store.install_id = "install-0123456789abcdef";
    store.protector = net::SecretProtector(dir.path() / "keys" / "secret.key");
    accounts.replace(std::move(store));
    settings.profiles = builtin_profiles();
    settings.multi_delay_ms = 0;
    update::UpdateState none;
    auto fetched = game::launch_manifest(
        none, "http://release.test/manifest.json",
        [this](const std::string& url, std::uint64_t) -> Result<std::string> {
          return read_file(release / url.substr(url.rfind('/') + 1));
        },
        key.public_b64);
    EXPECT_TRUE(fetched) << fetched.error();
    if (fetched) manifest = *fetched;
    client_vars = {{"FAKE_CLIENT_REPORT", (reports / "{pid}.json").string()}};
  }

  ~LaunchWorld() {
    for (std::uint32_t pid : pids) kill_client(pid);
  }

  void set_vulkan_loader(bool present) {
    fs::path loader = system_root / "System32" / "vulkan-1.dll";
    if (present) {
      write_text(loader, "loader");
    } else {
      fs::remove(loader);
    }
  }

  // A signed-in account of the fixture server (a real session made over the wire).
  std::string add_account(const std::string& login, const std::string& nick = "") {
    server.add_account({login, "pw-" + login, {}});
    auto client = net::build_auth_client(server_config, routes, trusting(server.ca_pem()));
    EXPECT_TRUE(client) << client.error();
    Json body = Json::object();
    body["login"] = login;
    body["password"] = "pw-" + login;
    body["installId"] = "install";
    body["deviceName"] = "test";
    body["captcha"] = nullptr;
    auto reply = net::auth_request(*client, routes, "signin", body);
    EXPECT_TRUE(reply && reply->device_token) << (reply ? "no session" : reply.error().wire());
    net::AccountInput input;
    input.nick = nick;
    std::string id = accounts.with([&](net::AccountStore& s) {
      return net::upsert_account(s, input, login, reply ? reply->device_token.value_or("") : "")
          .value();
    });
    server.clear_received();
    return id;
  }
  std::string secret_of(const std::string& id) const {
    return accounts.with([&](const net::AccountStore& s) { return net::read_secret(s, id); });
  }

  game::LaunchContext context() {
    game::LaunchContext c;
    c.game_dir = game;
    c.data_dir = data;
    c.settings = settings;
    c.manifest = manifest;
    c.accounts = accounts.copy();
    c.server = server_config;
    c.routes = &routes;
    c.client_env = trusting(server.ca_pem());
    c.client_vars = client_vars;
    c.registry = &registry;
    return c;
  }

  // The launch as the command runs it, with what it leaves behind on success.
  Result<game::LaunchOutcome> launch(const std::string& profile,
                                     const std::vector<std::string>& ids) {
    game::LaunchContext c = context();
    net::AccountStore before = c.accounts;
    auto outcome = game::run_launch(game::LaunchRequest{profile, ids}, std::move(c));
    if (outcome) {
      for (const auto& s : outcome->started) pids.push_back(s.process.pid);
      EXPECT_TRUE(game::finish_launch(*outcome, before, {accounts, accounts_file, pending}));
    }
    return outcome;
  }

  // The report of the fake client `pid` once it has written it (an empty object after 10 s).
  Json report(std::uint32_t pid, const std::string& suffix = "") const {
    if (auto found = await_client_report(reports, pid, suffix, std::chrono::seconds(10))) {
      return *found;
    }
    ADD_FAILURE() << "no report of client " << pid;
    return Json::object();
  }
  std::size_t report_count() const { return client_report_count(reports); }
};

}  // namespace tl::test
