// The preparation of a launch: profile choice, the executable's path and letter case, the renderer
// files and the integrity check against the signed release. A refused preparation starts nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "game/launch_exe.hpp"
#include "game/renderer.hpp"
#include "launch_world.hpp"
#include "support/links.hpp"

namespace tl::test {
namespace {

// The names of the files (not folders) in `dir`, sorted: the spelling on disk, whatever the
// system's rule for letter case.
std::vector<std::string> file_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

Profile profile(const std::string& id, const std::string& exe, bool enabled = true) {
  Profile p;
  p.id = id;
  p.exe = exe;
  p.enabled = enabled;
  return p;
}

TEST(LaunchProfile, RequestedEnabledProfileElseTheFirstEnabled) {
  std::vector<Profile> profiles = {profile("x86", "a.exe", false), profile("x64", "b.exe"),
                                   profile("beta", "c.exe")};
  EXPECT_EQ(game::choose_profile(profiles, "beta", "x64")->exe, "c.exe");
  EXPECT_EQ(game::choose_profile(profiles, "", "beta")->exe, "c.exe");
  EXPECT_EQ(game::choose_profile(profiles, "x86", "beta")->exe, "b.exe") << "disabled: fallback";
  EXPECT_EQ(game::choose_profile(profiles, "nope", "x64")->exe, "b.exe");
  profiles[1].enabled = profiles[2].enabled = false;
  EXPECT_EQ(game::choose_profile(profiles, "x64", "x64"), nullptr);
}

TEST(LaunchPrepare, ProfilePathsOutsideTheGameOrNotExecutablesAreRefused) {
  LaunchWorld w;
  fs::create_directories(w.dir.path() / "outside");
  fs::copy_file(w.x64, w.dir.path() / "outside/tidalclient64.exe");
  tl::test::make_directory_link(w.dir.path() / "outside", w.game / "link");
  for (std::string exe :
       {"../Game/tidal/x64/tidalclient64.exe", "C:/Game/tidal/x64/tidalclient64.exe",
        "c:tidal/x64/tidalclient64.exe", "/tidal/x64/tidalclient64.exe",
        "tidal\\x64\\..\\x64\\tidalclient64.exe", "tidal/x64/engine.dll", "tidal/x64/tidalclient64",
        "link/tidalclient64.exe", ""}) {
    w.settings.profiles = {profile("x64", exe)};
    EXPECT_EQ(w.launch("x64", {}).error(), "err.badExePath|" + exe) << exe;
  }

  // Missing everywhere: the path as first resolved.
  w.settings.profiles = {profile("x64", "bin/other.exe")};
  EXPECT_EQ(w.launch("x64", {}).error(), "err.exeMissing|" + (w.game / "bin/other.exe").string());
  w.settings.profiles = {profile("x64", "a", false)};
  EXPECT_EQ(w.launch("x64", {}).error(), "err.noProfile");
  EXPECT_EQ(w.report_count(), 0u);

  // A missing path falls back to "tidal" + its file name.
  w.settings.profiles = {profile("x86", "bin\\TIDALCLIENT.exe")};
  auto fallback = w.launch("", {});
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(w.report(fallback->started[0].process.pid)["program"],
            native(w.game / "tidal/TIDALCLIENT.exe"));
  // One file, never a copy: on disk under the profile's spelling where letter case counts; where
  // it does not, the system finds the file by either spelling and it is left as it is.
  std::vector<std::string> names = file_names(w.game / "tidal");
  EXPECT_EQ(std::count(names.begin(), names.end(), "TIDALCLIENT.exe") +
                std::count(names.begin(), names.end(), "tidalclient.exe"),
            1);
#ifndef _WIN32
  EXPECT_EQ(std::count(names.begin(), names.end(), "TIDALCLIENT.exe"), 1)
      << "the profile's spelling";
#endif
}

TEST(LaunchPrepare, LetterCaseOfTheClientIsRepairedBeforeTheCheck) {
  LaunchWorld w;
  fs::rename(w.x64, w.game / "tidal/x64/TidalClient64.EXE");
  auto outcome = w.launch("x64", {});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(file_names(w.game / "tidal/x64"),
            (std::vector<std::string>{"d3d9.dll", "engine.dll", "tidalclient64.exe"}));
}

TEST(LaunchPrepare, IntegrityFailuresStartNothing) {
  LaunchWorld w;
  std::string id = w.add_account("Ann");
  fs::path dir = w.game / "tidal/x64";
  std::string exe_bytes = read_text(w.x64);
  struct Case {
    std::string name;
    std::function<void()> spoil;
    std::function<void()> restore;
    std::string error;
  };
  std::vector<Case> cases = {
      {"modified executable", [&] { write_text(w.x64, exe_bytes + "x"); },
       [&] { write_text(w.x64, exe_bytes); }, "err.clientModified|tidal/x64/tidalclient64.exe"},
      {"modified library", [&] { write_text(dir / "engine.dll", "patched"); },
       [&] { write_text(dir / "engine.dll", "engine library"); },
       "err.clientModified|tidal/x64/engine.dll"},
      {"foreign plug-in", [&] { write_text(dir / "Extra.ASI", "hook"); },
       [&] { fs::remove(dir / "Extra.ASI"); }, "err.foreignDll|tidal/x64/Extra.ASI"},
      // Vulkan cannot replace a foreign d3d9.dll, so DirectX 9 is used; the file stays and is
      // refused.
      {"foreign d3d9", [&] { write_text(dir / "d3d9.dll", "overlay hook"); },
       [&] {
         EXPECT_EQ(read_text(dir / "d3d9.dll"), "overlay hook");
         fs::remove(dir / "d3d9.dll");
       },
       "err.foreignDll|tidal/x64/d3d9.dll"},
      {"executable not in the release",
       [&] {
         fs::copy_file(w.x64, dir / "unlisted.exe");
         w.settings.profiles = {profile("x64", "tidal/x64/unlisted.exe")};
       },
       [&] { w.settings.profiles = builtin_profiles(); },
       "err.clientModified|tidal/x64/unlisted.exe"},
  };
  for (const Case& c : cases) {
    c.spoil();
    EXPECT_EQ(w.launch("x64", {id}).error(), c.error) << c.name;
    c.restore();
  }
  EXPECT_EQ(w.report_count(), 0u);
  EXPECT_EQ(w.server.count(AuthAction::kGameToken), 0u);

  // DXVK's own d3d9.dll beside the client passes; sub-folders are not looked at.
  fs::remove(dir / "D3D9.dll");  // where letter case does not count: the copy made by the launch
  fs::copy_file(dir / "dxvk/d3d9.dll", dir / "D3D9.dll");
  write_text(dir / "plugins/foreign.asi", "not beside the client");
  auto outcome = w.launch("x64", {id});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->started.size(), 1u);
}

TEST(LaunchRenderer, ModesAndFallbacks) {
  TempDir dir;
  fs::path client = dir.path();
  fs::path source = client / "dxvk/d3d9.dll";
  fs::path target = client / "d3d9.dll";
  ScopedEnv root("SystemRoot", (dir.path() / "win").string());
  write_text(dir.path() / "win/System32/vulkan-1.dll", "loader");
  write_text(source, "dxvk");

  EXPECT_EQ(game::prepare_renderer(client, "vulkan", "x64").value_or(false), true);
  EXPECT_EQ(read_text(target), "dxvk");
  EXPECT_EQ(game::prepare_renderer(client, "vulkan", "x64").value_or(false), true) << "in place";
  EXPECT_EQ(game::prepare_renderer(client, "Vulkan", "x64").value_or(true), false);
  EXPECT_FALSE(fs::exists(target)) << "any other renderer text means DirectX 9";

  write_text(target, "foreign");
  EXPECT_EQ(game::prepare_renderer(client, "vulkan", "x64").value_or(true), false);
  EXPECT_EQ(read_text(target), "foreign") << "never overwritten";
  EXPECT_EQ(game::prepare_renderer(client, "dx9", "x64").value_or(true), false);
  EXPECT_EQ(read_text(target), "foreign") << "never deleted";
  fs::remove(target);

  fs::remove(source);
  EXPECT_EQ(game::prepare_vulkan_mode(client).error(), "err.dxvkMissing");
  EXPECT_EQ(game::prepare_renderer(client, "vulkan", "x64").value_or(true), false);
  EXPECT_FALSE(fs::exists(target));

  // A 32-bit client looks in SysWOW64 when the system has it.
  write_text(source, "dxvk");
  fs::create_directories(dir.path() / "win/SysWOW64");
  EXPECT_EQ(game::prepare_renderer(client, "vulkan", "x86").value_or(true), false);
  EXPECT_EQ(game::prepare_renderer(client, "vulkan", "x64").value_or(false), true);
}

}  // namespace
}  // namespace tl::test
