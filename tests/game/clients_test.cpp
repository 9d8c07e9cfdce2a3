#include "game/clients.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "game/vulkan_loader.hpp"
#include "platform/processes.hpp"
#include "platform/system.hpp"
#include "support/build_paths.hpp"
#include "support/env_override.hpp"
#include "support/game_tree.hpp"
#include "support/links.hpp"

namespace tl::game {
namespace {

using test::builtin_profiles;
using test::FakeClient;
using test::make_game_tree;
using test::TempDir;

std::vector<std::uint32_t> pids_of(const std::vector<ProcessIdentity>& ids) {
  std::vector<std::uint32_t> out;
  for (const auto& id : ids) out.push_back(id.pid);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

ProcessIdentity identity_of(const FakeClient& c) {
  return {c.pid(), platform::process_start_time(c.pid()).value()};
}

// A game folder "game" with the profiles' clients and a non-client beside them, and a sibling
// installation "game-b" whose name begins with the same letters.
struct Trees {
  TempDir dir;
  fs::path game = dir.path() / "game";
  fs::path other = dir.path() / "game-b";
  Trees() {
    make_game_tree(game,
                   {"tidal/tidalclient.exe", "tidal/x64/tidalclient64.exe", "tidal/notclient.exe"});
    make_game_tree(other);
  }
};

TEST(ClientNames, EveryProfilesFileNameLowerCasedOnce) {
  Profile a;
  a.exe = "tidal/TidalClient.exe";
  Profile b;
  b.exe = "tidal\\x64\\tidalclient64.exe";
  Profile c;
  c.exe = "bin/Other.EXE";
  c.enabled = false;
  EXPECT_EQ(client_names({a, b, c}),
            (std::vector<std::string>{"other.exe", "tidalclient.exe", "tidalclient64.exe"}));
  EXPECT_EQ(client_names({}), (std::vector<std::string>{"tidalclient.exe"}));
}

TEST(ClientDetection, OnlyClientsRunningFromTheGameFolder) {
  Trees t;
  FakeClient x86(t.game / "tidal/tidalclient.exe");
  FakeClient x64(t.game / "tidal/x64/tidalclient64.exe");
  FakeClient not_client(t.game / "tidal/notclient.exe");
  FakeClient other_install(t.other / "tidal/tidalclient.exe");
  FakeClient shared_install(test::shared_game_tree() / "tidal/x64/tidalclient64.exe");

  auto profiles = builtin_profiles();
  auto both = sorted({x86.pid(), x64.pid()});
  tl::test::make_directory_link(t.game, t.dir.path() / "link");
  for (const fs::path& folder : {t.game, fs::path(t.game.string() + "/"), t.dir.path() / "link",
                                 t.dir.path() / "x" / ".." / "game"}) {
    EXPECT_EQ(pids_of(detect_clients(profiles, folder)), both) << folder;
  }
#ifdef _WIN32
  // Windows file systems do not tell letter case apart: another spelling is the same folder.
  EXPECT_EQ(pids_of(detect_clients(profiles, t.dir.path() / "GAME")), both);
#else
  // Linux file systems tell letter case apart: another spelling is another folder.
  EXPECT_TRUE(detect_clients(profiles, t.dir.path() / "GAME").empty());
#endif
  EXPECT_TRUE(detect_clients(profiles, "").empty());
  EXPECT_EQ(refuse_while_clients_run(profiles, t.game).error(), "err.gameRunning");
  EXPECT_TRUE(refuse_while_clients_run(profiles, t.dir.path() / "none").ok());

#ifndef _WIN32  // Windows keeps the file of a running program: it cannot be deleted
  // A client whose file was deleted meanwhile still runs from the game folder.
  fs::remove(t.game / "tidal/tidalclient.exe");
  EXPECT_EQ(pids_of(detect_clients(profiles, t.game)), both);
#endif
}

TEST(ClientRegistry, LookupRequiresTheSameProcess) {
  Trees t;
  FakeClient client(t.game / "tidal/tidalclient.exe");
  ProcessIdentity id = identity_of(client);
  ClientRegistry registry;
  auto record = [&](ProcessIdentity process, fs::path exe) {
    registry.add(RunningClient{process, "acc-1", "Hero", "Nick", std::move(exe)});
    return registry.find_same_process(id.pid);
  };

  auto same = record(id, t.game / "tidal/tidalclient.exe");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->login, "Hero");
  tl::test::make_directory_link(t.game, t.dir.path() / "link");
  EXPECT_TRUE(record(id, t.dir.path() / "link/tidal/tidalclient.exe"));
  // Another process under the same id: a recorded start time that differs.
  EXPECT_FALSE(record({id.pid, id.start_time + 1}, t.game / "tidal/tidalclient.exe"));
  // Another executable than the one started.
  EXPECT_FALSE(record(id, t.game / "tidal/x64/tidalclient64.exe"));
  EXPECT_FALSE(registry.find_same_process(0));
#ifndef _WIN32  // Windows keeps the file of a running program: it cannot be deleted or replaced
  // The started executable was replaced under the running process.
  fs::path exe = t.game / "tidal/tidalclient.exe";
  EXPECT_TRUE(record(id, exe));
  fs::remove(exe);
  fs::copy_file(test::kFakeClientBin, exe);
  EXPECT_FALSE(registry.find_same_process(id.pid));
#endif
}

TEST(ClientRegistry, PruneSparesEntriesAddedAfterTheMark) {
  ClientRegistry registry;
  registry.add(RunningClient{{101, 5}, "a", "A", "", "/g/tidal/tidalclient.exe"});
  registry.add(RunningClient{{102, 6}, "b", "B", "", "/g/tidal/tidalclient.exe"});
  std::uint64_t mark = registry.mark();
  registry.add(RunningClient{{103, 7}, "c", "C", "", "/g/tidal/tidalclient.exe"});
  registry.prune({{102, 6}, {101, 9}}, mark);  // 101 is alive under another start time
  std::vector<std::string> left;
  for (const auto& e : registry.entries()) left.push_back(e.login);
  EXPECT_EQ(left, (std::vector<std::string>{"B", "C"}));
}

TEST(ClientsList, ShowsRegistryDataAndDropsEntriesOfEndedClients) {
  Trees t;
  auto profiles = builtin_profiles();
  ClientRegistry registry;
  FakeClient known(t.game / "tidal/tidalclient.exe");
  FakeClient outside(t.game / "tidal/x64/tidalclient64.exe");
  registry.add(
      RunningClient{identity_of(known), "acc-1", "Hero", "Nick", t.game / "tidal/tidalclient.exe"});
  std::uint32_t ended_pid = 0;
  {
    FakeClient ended(t.game / "tidal/tidalclient.exe");
    ended_pid = ended.pid();
    registry.add(
        RunningClient{identity_of(ended), "acc-2", "Gone", "", t.game / "tidal/tidalclient.exe"});
  }  // killed and reaped

  Json list = clients_list(profiles, t.game, registry);
  ASSERT_EQ(list.size(), 2u);
  std::map<std::uint32_t, Json> by_pid;
  for (const auto& item : list) by_pid[item["pid"].get<std::uint32_t>()] = item;
  EXPECT_EQ(by_pid[known.pid()].dump(),
            Json({{"pid", known.pid()}, {"account", "acc-1"}, {"login", "Hero"}, {"nick", "Nick"}})
                .dump());
  EXPECT_EQ(by_pid[outside.pid()].dump(),
            Json({{"pid", outside.pid()}, {"account", ""}, {"login", ""}, {"nick", ""}}).dump());
  EXPECT_FALSE(registry.get(ended_pid));
  EXPECT_TRUE(registry.get(known.pid()));
}

TEST(StopClients, PoliteCloseFirstThenKill) {
  Trees t;
  auto profiles = builtin_profiles();
  FakeClient polite(t.game / "tidal/tidalclient.exe");
  FakeClient stubborn(t.game / "tidal/x64/tidalclient64.exe", {},
                      {{"FAKE_CLIENT_IGNORE_TERM", "1"}});
  FakeClient spared(t.game / "tidal/tidalclient.exe");

  EXPECT_EQ(stop_clients(profiles, t.game, {polite.pid(), stubborn.pid()},
                         StopTimings{std::chrono::milliseconds(300), std::chrono::seconds(1)}),
            2u);
  EXPECT_EQ(polite.wait(), 0);  // ended on SIGTERM by itself
#ifdef _WIN32
  EXPECT_EQ(stubborn.wait(), 1);  // TerminateProcess after the wait
#else
  EXPECT_EQ(stubborn.wait(), 128 + 9);  // SIGKILL after the wait
#endif
  EXPECT_TRUE(spared.running());

  EXPECT_EQ(stop_clients(profiles, t.game, {}), 1u);  // empty: every detected client
  EXPECT_EQ(spared.wait(), 0);
}

TEST(StopClients, IdsOfOtherProcessesAreNotTouched) {
  Trees t;
  auto profiles = builtin_profiles();
  FakeClient not_client(t.game / "tidal/notclient.exe");
  FakeClient other_install(t.other / "tidal/tidalclient.exe");
  EXPECT_EQ(stop_clients(profiles, t.game, {not_client.pid(), other_install.pid(), 0}), 0u);
  EXPECT_EQ(stop_clients(profiles, t.game, {}), 0u);
  EXPECT_TRUE(not_client.running());
  EXPECT_TRUE(other_install.running());
}

TEST(VulkanLoader, SystemRootRuleOrTheDynamicLoader) {
  TempDir dir;
  fs::path root = dir.path() / "Windows";
  fs::create_directories(root / "System32");
  test::write_text(root / "System32" / "vulkan-1.dll", "x");
  test::EnvOverride env;
  env.set("SystemRoot", root.string());
  EXPECT_TRUE(vulkan_loader_present("x86"));  // no SysWOW64: System32
  EXPECT_TRUE(vulkan_loader_present("x64"));
  fs::create_directories(root / "SysWOW64");
  EXPECT_FALSE(vulkan_loader_present("x86"));  // SysWOW64 exists and has none
  EXPECT_TRUE(vulkan_loader_present("x64"));

  auto profiles = builtin_profiles();
  profiles[1].enabled = false;
  EXPECT_FALSE(vulkan_available(profiles));
  profiles[1].enabled = true;
  EXPECT_TRUE(vulkan_available(profiles));

#ifdef _WIN32
  // Windows always has SystemRoot; the loader finds the system's own libraries.
  EXPECT_TRUE(platform::library_loadable("kernel32.dll"));
  EXPECT_FALSE(platform::library_loadable("tarvel-no-such-library.dll"));
#else
  env.set_missing("SystemRoot");
  EXPECT_EQ(vulkan_loader_present("x64"), platform::library_loadable("libvulkan.so.1"));
  EXPECT_TRUE(platform::library_loadable("libc.so.6"));
  EXPECT_FALSE(platform::library_loadable("libtarvel-no-such-library.so.1"));
#endif
}

}  // namespace
}  // namespace tl::game
