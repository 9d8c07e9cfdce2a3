// Every operation that writes the player's data, killed at each of its crash points: the real
// launcher runs the operation with TARVEL_DEV_CRASH_AT set and dies there; then every file the
// player owns must be its old or its new version (never a mix, never missing), the same operation
// run again must finish the job, and nothing may be left behind for a later run to trip on.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "base/crash_point.hpp"
#include "net/secret_protector.hpp"
#include "support/build_paths.hpp"
#include "support/fixture_host.hpp"
#include "support/fixture_host_server.hpp"
#include "support/launcher_process.hpp"
#include "support/release.hpp"
#include "support/sandbox.hpp"

namespace tl::test {
namespace {

using namespace std::chrono_literals;
using Env = std::map<std::string, std::string>;

// The swap script of a self-update, there until it has finished.
#ifdef _WIN32
constexpr const char* kSwapScript = "apply-update.cmd";
#else
constexpr const char* kSwapScript = "apply-update.sh";
#endif

// Runs `calls` in one launcher session with `sandbox`'s environment plus `extra`, stopping at the
// first call that fails; the exit code of the session (kCrashPointExitCode when it died at a crash
// point, 0 when it ended normally). `failure` gets the first error.
int run_session(const Sandbox& sandbox, const fs::path& exe, const fs::path& cwd, const Env& extra,
                const std::vector<std::pair<std::string, Json>>& calls,
                std::string* failure = nullptr) {
  Env env = sandbox.env();
  for (const auto& [k, v] : extra) env[k] = v;
  StdioSession s(exe, env, cwd);
  for (const auto& [cmd, args] : calls) {
    Answer a = s.call(cmd, args, 120s);
    if (!a.is_ok()) {
      if (failure != nullptr && failure->empty()) *failure = cmd + ": " + a.err;
      break;
    }
  }
  return s.finish(120s);
}

Env crash_at(const std::string& point) {
  return {{"TARVEL_DEV_CRASH_AT", point}};
}

// Names below `root` that an unfinished write leaves and a later run would take up: downloads
// (resumed), patch copies, staged settings and launcher swap copies. (A state file's sibling
// "<name>.tmp" is not among them: the next save of that file writes it afresh, nothing reads it.)
std::vector<std::string> leftovers(const fs::path& root) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    for (const char* suffix : {".ghdl", ".ghraw", ".migrating", ".swap"}) {
      if (name.ends_with(suffix)) found.push_back(fs::relative(it->path(), root).string());
    }
  }
  return found;
}

std::optional<Json> json_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  auto parsed = parse_json(read_text(path));
  if (!parsed) return std::nullopt;
  return *parsed;
}

// --- The operations -------------------------------------------------------------------------
// Each world prepares the old state, runs its operation (`run`), and checks the state after a
// crash (`expect_whole`) and after a finished run (`expect_done`). `roots` are scanned for
// leftovers.

// save_config: the settings page saves a changed configuration.
struct ConfigWorld {
  Sandbox sandbox;
  fs::path exe = sandbox.install_launcher(sandbox.root() / "Downloads");
  fs::path file = sandbox.root() / "Downloads/launcher/data/config.json";
  std::string old_text;

  ConfigWorld() {
    EXPECT_EQ(run_session(sandbox, exe, sandbox.root(), {}, {{"bootstrap", Json::object()}}), 0);
    old_text = read_text(file);
  }
  int run(const Env& extra) {
    Env env = sandbox.env();
    for (const auto& [k, v] : extra) env[k] = v;
    StdioSession s(exe, env, sandbox.root());
    Answer boot = s.call("bootstrap");
    if (boot.is_ok()) {
      Json config = (*boot.ok)["config"];
      config["ui"]["lang"] = "en";
      config["update"]["speedLimit"] = 512;
      s.call("save_config", Json{{"config", config}});
    }
    return s.finish(60s);
  }
  static bool is_new(const Json& c) {
    return c["ui"]["lang"] == "en" && c["update"]["speedLimit"] == 512;
  }
  void expect_whole() {
    auto now = json_file(file);
    EXPECT_TRUE(read_text(file) == old_text || (now && is_new(*now)));
  }
  void expect_done() {
    auto now = json_file(file);
    ASSERT_TRUE(now);
    EXPECT_TRUE(is_new(*now));
  }
  std::vector<fs::path> roots() const { return {sandbox.root()}; }
};

// accounts_reorder: the player drags an account to another place.
struct AccountsWorld {
  Sandbox sandbox;
  fs::path exe = sandbox.install_launcher(sandbox.root() / "Downloads");
  fs::path file = sandbox.root() / "Downloads/launcher/data/accounts.json";
  std::string device;

  AccountsWorld() {
    net::SecretProtector protector(sandbox.data_home() / "Tarvel Launcher/keys/secret.key");
    device = protector.protect("Live-session-secret-of-43-characters-abcdef");
    Json accounts = Json::array();
    for (const char* id : {"a", "b", "c"}) {
      Json a{{"id", id}, {"login", std::string("login-") + id}, {"nick", ""}, {"lastUsed", 5}};
      if (std::string(id) == "b") a["device"] = device;
      accounts.push_back(a);
    }
    write_text(file, Json{{"installId", "install-id-of-more-than-16"},
                          {"selected", Json::array({"a"})},
                          {"accounts", accounts}}
                         .dump());
  }
  int run(const Env& extra) {
    return run_session(sandbox, exe, sandbox.root(), extra,
                       {{"accounts_reorder", Json{{"order", Json::array({"c", "b", "a"})}}}});
  }
  // The ids in the file's order; the signed-in account "b" keeps its secret in either order.
  std::vector<std::string> order() const {
    std::vector<std::string> ids;
    auto store = json_file(file);
    if (!store) return ids;
    for (const auto& a : (*store)["accounts"]) {
      ids.push_back(a["id"]);
      if (a["id"] == "b") {
        EXPECT_EQ(a["device"], device);
      }
    }
    return ids;
  }
  void expect_whole() {
    auto ids = order();
    EXPECT_TRUE(ids == (std::vector<std::string>{"a", "b", "c"}) ||
                ids == (std::vector<std::string>{"c", "b", "a"}));
#ifndef _WIN32  // Windows keeps it private through the profile folder's access list
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif
  }
  void expect_done() {
    EXPECT_EQ(order(), (std::vector<std::string>{"c", "b", "a"}));
  }
  std::vector<fs::path> roots() const {
    return {sandbox.root()};
  }
};

// game_settings_write: the graphics dialog saves a new resolution.
struct GameSettingsWorld {
  Sandbox sandbox;
  fs::path game = sandbox.root() / "Game";
  fs::path exe = sandbox.install_launcher(game / "launcher");
  fs::path file = game / "tidal/userdata/systemsettings.ini";
  std::string old_text = read_text(fs::path(kTestDataDir) / "ini/mixed.ini");

  GameSettingsWorld() {
    write_text(game / "tidal/tidalclient.exe", "client");
    write_text(file, old_text);
  }
  int run(const Env& extra) {
    Env env = sandbox.env();
    for (const auto& [k, v] : extra) env[k] = v;
    StdioSession s(exe, env, sandbox.root());
    Answer read = s.call("game_settings_read");
    if (read.is_ok()) {
      Json settings = *read.ok;
      settings["width"] = 1234;
      s.call("game_settings_write", Json{{"settings", settings}});
    }
    return s.finish(60s);
  }
  bool is_new() const {
    std::string now = read_text(file);
    return now.find("RenderWid = 1234\r\n") != std::string::npos &&
           now.find("UnknownKey = keep me") != std::string::npos;
  }
  void expect_whole() { EXPECT_TRUE(read_text(file) == old_text || is_new()); }
  void expect_done() { EXPECT_TRUE(is_new()); }
  std::vector<fs::path> roots() const { return {game}; }
};

// check_updates + start_update: release 1.0.0 is installed; 2.0.0 changes one small file, patches
// two chunks of a large one, adds one and drops one.
struct UpdateWorld {
  Sandbox sandbox;
  fs::path game = sandbox.root() / "Game";
  fs::path data = game / "launcher";
  fs::path tree = sandbox.root() / "tree";
  fs::path out = sandbox.root() / "server";
  LoopbackServer server;
  SigningKey key = make_signing_key(sandbox.root() / "keys");
  fs::path exe;
  std::map<std::string, std::string> v1;  // game-relative path -> content
  std::map<std::string, std::string> v2;

  UpdateWorld() {
    std::string big = pseudo_random_bytes(9 << 20, 7);
    v1 = {{"tidal/tidalclient.exe", pseudo_random_bytes(5000, 1)},
          {"tidal/data/b.pck", pseudo_random_bytes(3000, 3)},
          {"tidal/data/big.pck", big},
          {"tidal/data/old.pck", "dropped in 2.0.0"},
          {"c.txt", "ccc"}};
    v2 = v1;
    v2.erase("tidal/data/old.pck");
    v2["tidal/data/b.pck"] = pseudo_random_bytes(3000, 30);
    v2["tidal/data/new.pck"] = pseudo_random_bytes(20000, 40);
    big[100] = static_cast<char>(big[100] ^ 1);
    big[big.size() - 100] = static_cast<char>(big[big.size() - 100] ^ 1);
    v2["tidal/data/big.pck"] = big;

    publish(v1, "1.0.0");
    fs::create_directories(game / "tidal");
    fs::path config = write_server_config(sandbox.root() / "server.json",
                                          Json{{"manifestUrl", server.url("/manifest.json")}});
    sandbox.extra = dev_env(config, key.public_b64);
    exe = sandbox.install_launcher(data);
    std::string failure;
    EXPECT_EQ(run({}, &failure), 0);
    EXPECT_EQ(failure, "");
    expect_release(v1);
    publish(v2, "2.0.0");
  }
  void publish(const std::map<std::string, std::string>& files, const std::string& version) {
    fs::remove_all(tree);
    for (const auto& [path, content] : files) write_text(tree / path, content);
    fs::remove_all(out);
    publish_release(tree, out, key, version, {"--gzip"});
    server.serve_folder("/", out);
  }
  int run(const Env& extra, std::string* failure = nullptr) {
    return run_session(
        sandbox, exe, sandbox.root(), extra,
        {{"check_updates", Json{{"mode", "normal"}}}, {"start_update", Json::object()}}, failure);
  }
  void expect_release(const std::map<std::string, std::string>& files) const {
    for (const auto& [path, content] : files)
      EXPECT_TRUE(read_text(game / path) == content) << path;
  }
  void expect_whole() {
    std::set<std::string> paths;
    for (const auto& [p, c] : v1) paths.insert(p);
    for (const auto& [p, c] : v2) paths.insert(p);
    for (const std::string& path : paths) {
      SCOPED_TRACE(path);
      bool present = fs::exists(game / path);
      std::string now = present ? read_text(game / path) : "";
      bool is_old = v1.contains(path) ? present && now == v1[path] : !present;
      bool is_new = v2.contains(path) ? present && now == v2[path] : !present;
      EXPECT_TRUE(is_old || is_new);
    }
  }
  void expect_done() {
    expect_release(v2);
    EXPECT_FALSE(fs::exists(game / "tidal/data/old.pck"));
    // The installed release is the hash cache's: a full check finds 2.0.0 in place. The record
    // of the last completed run is whole (it stays at 1.0.0 when the run died before writing it,
    // since the next run finds nothing left to do).
    StdioSession s(exe, sandbox.env(), sandbox.root());
    Answer full = s.call("check_updates", Json{{"mode", "full"}}, 120s);
    ASSERT_TRUE(full.is_ok()) << full.err;
    EXPECT_EQ((*full.ok)["upToDate"], true);
    EXPECT_EQ((*full.ok)["localVersion"], "2.0.0");
    s.finish();
    auto record = json_file(data / "data/version.json");
    ASSERT_TRUE(record);
    EXPECT_TRUE((*record)["version"] == "2.0.0" || (*record)["version"] == "1.0.0");
  }
  std::vector<fs::path> roots() const { return {game}; }
};

// set_game_dir + finish_install: a launcher started from the downloads folder installs into a
// new game folder: it copies itself there and carries its settings and accounts over. Its install
// log is due to be cut.
struct InstallWorld {
  Sandbox sandbox;
  fs::path downloads = sandbox.root() / "Downloads";
  fs::path exe = sandbox.install_launcher(downloads);
  fs::path wanted = sandbox.root() / "Games" / "Tarvel GH";
  fs::path old_data = downloads / "launcher/data";
  fs::path new_data = wanted / "launcher/data";
  std::string accounts;
  std::string log;

  InstallWorld() {
    EXPECT_EQ(run_session(sandbox, exe, sandbox.root(), {}, {{"bootstrap", Json::object()}}), 0);
    accounts = read_text(old_data / "accounts.json");
    // 300 KiB of old entries: the next entry cuts the log.
    for (int i = 0; log.size() < 300 * 1024; ++i) {
      log += "2025-03-07 09:05:01 UTC entry " + std::to_string(i) + "\n";
    }
    write_text(sandbox.install_log(), log);
  }
  int run(const Env& extra) {
    return run_session(sandbox, exe, sandbox.root(), extra,
                       {{"set_game_dir", Json{{"dir", wanted.string()}}},
                        {"finish_install", Json{{"startMenu", false}}}});
  }
  void expect_whole() {
    // The accounts are whole in at least one data folder, and wherever a configuration was
    // carried over, the accounts came with it.
    bool old_kept = fs::exists(old_data / "accounts.json");
    if (old_kept) {
      EXPECT_EQ(read_text(old_data / "accounts.json"), accounts);
    }
    if (fs::exists(new_data / "config.json")) {
      EXPECT_EQ(read_text(new_data / "accounts.json"), accounts);
    } else {
      EXPECT_TRUE(old_kept);
      EXPECT_TRUE(json_file(old_data / "config.json"));
    }
    fs::path copy = wanted / "launcher" / kLauncherName;
    if (fs::exists(copy)) {
      EXPECT_EQ(fs::file_size(copy), fs::file_size(exe));
    }
    std::string now = read_text(sandbox.install_log());
    EXPECT_TRUE(now.starts_with(log) || (now.size() < 70 * 1024 && now.starts_with("2025-")));
  }
  void expect_done() {
    auto config = json_file(new_data / "config.json");
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["game"]["dir"], wanted.string());
    EXPECT_EQ(read_text(new_data / "accounts.json"), accounts);
    // Killed after everything was carried, the migration leaves the old copies (the new folder
    // has settings of its own from then on); they hold nothing that the new folder lacks.
    if (fs::exists(old_data / "accounts.json")) {
      EXPECT_EQ(read_text(old_data / "accounts.json"), accounts);
    }
    EXPECT_EQ(fs::file_size(wanted / "launcher" / kLauncherName), fs::file_size(exe));
    EXPECT_LT(fs::file_size(sandbox.install_log()), 256u * 1024);
  }
  std::vector<fs::path> roots() const { return {sandbox.root()}; }
};

// update_launcher: the release offers a new launcher build (a small script standing in for it; on
// Windows, where a program cannot be a script, this launcher with bytes appended).
struct SelfUpdateWorld {
  Sandbox sandbox;
  fs::path game = sandbox.root() / "Game";
  fs::path exe;
  fs::path offers = sandbox.root() / "offers";
  LoopbackServer server;
  SigningKey key = make_signing_key(sandbox.root() / "keys");
#ifdef _WIN32
  std::string build = read_text(kLauncherBin) + "\n#offered build\n";
#else
  std::string build = "#!/bin/sh\nexit 0\n#offered build\n";
#endif

  SelfUpdateWorld() {
    fs::path tree = sandbox.root() / "tree";
    write_text(tree / "tidal/tidalclient.exe", "client");
    write_text(offers / "new-build", build);
    Json launcher{{"version", "9.9.9"},
                  {"notes", "n"},
                  {"file", "new-build"},
                  {"url", server.url("/offers/new-build")}};
    write_text(offers / "extras.json", Json{{"launcher", launcher}}.dump());
    publish_release(tree, sandbox.root() / "server", key, "2.0.0",
                    {"--extras", (offers / "extras.json").string()});
    server.serve_folder("/offers/", offers);
    server.serve_folder("/", sandbox.root() / "server");
    write_text(game / "tidal/tidalclient.exe", "client");
    fs::path config = write_server_config(sandbox.root() / "server.json",
                                          Json{{"manifestUrl", server.url("/manifest.json")}});
    sandbox.extra = dev_env(config, key.public_b64);
    exe = sandbox.install_launcher(game / "launcher");
  }
  int run(const Env& extra) {
    Env env = sandbox.env();
    for (const auto& [k, v] : extra) env[k] = v;
    StdioSession s(exe, env, sandbox.root());
    if (s.call("check_updates", Json{{"mode", "quick"}}).is_ok()) s.send("update_launcher");
    int code = s.wait_exit(120s);
    // A swap that was started ends by deleting its script. Under wine, whose cmd neither leaves
    // its waiting loop early nor deletes the script it runs, the copy made in its first round is
    // what is waited for.
    const fs::path script = game / "launcher/cache/update" / kSwapScript;
    const auto swapping = [&] { return running_under_wine() ? !is_new() : fs::exists(script); };
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (swapping() && code == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    return code;
  }
  bool is_new() const {
    return read_text(exe) == build;
  }
  void expect_whole() {
    EXPECT_TRUE(is_new() || fs::file_size(exe) == fs::file_size(kLauncherBin));
  }
  void expect_done() {
    EXPECT_TRUE(is_new());
  }
  std::vector<fs::path> roots() const {
    return {game};
  }
};

// move_game: the game moves to another disk; the launcher (a development copy) stays outside.
struct MoveWorld {
  Sandbox sandbox;
  fs::path old_dir = sandbox.root() / "Old Game";
  fs::path new_dir = sandbox.root() / "Disk 2" / "Grey Harbor";
  fs::path exe = sandbox.install_launcher(sandbox.root() / "target" / "dev");
  std::map<std::string, std::string> files{{"tidal/tidalclient.exe", pseudo_random_bytes(5000, 1)},
                                           {"tidal/data/a.pck", pseudo_random_bytes(300000, 2)},
                                           {"tidal/data/b.pck", "bbb"},
                                           {"tidal/userdata/systemsettings.ini", "[Video]\n"}};

  MoveWorld() {
    for (const auto& [path, content] : files) write_text(old_dir / path, content);
    EXPECT_EQ(run_session(sandbox, exe, old_dir, {}, {{"bootstrap", Json::object()}}), 0);
  }
  int run(const Env& extra) {
    std::string failure;
    int code = run_session(sandbox, exe, old_dir, extra,
                           {{"move_game", Json{{"dir", new_dir.string()}}}}, &failure);
    EXPECT_EQ(failure.find("err.dirNotEmpty"), std::string::npos) << failure;
    return code;
  }
  // The game is whole in the old folder, or in the new one.
  void expect_whole() {
    auto whole = [&](const fs::path& root) {
      for (const auto& [path, content] : files) {
        if (!fs::exists(root / path) || read_text(root / path) != content) return false;
      }
      return true;
    };
    EXPECT_TRUE(whole(old_dir) || whole(new_dir));
  }
  void expect_done() {
    for (const auto& [path, content] : files) EXPECT_EQ(read_text(new_dir / path), content);
    auto config = json_file(new_dir / "launcher/data/config.json");
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["game"]["dir"], new_dir.string());
    EXPECT_FALSE(fs::exists(old_dir));
    EXPECT_FALSE(fs::exists(new_dir / ".tarvel-move"));
  }
  std::vector<fs::path> roots() const { return {sandbox.root()}; }
};

// Kills the operation at `point`, checks what it left, runs it again and checks the result.
template <class World>
void crash_and_recover(const std::string& point) {
  World w;
  if (::testing::Test::HasFailure()) return;
  ASSERT_EQ(w.run(crash_at(point)), kCrashPointExitCode) << "the operation never passed " << point;
  {
    SCOPED_TRACE("after the crash");
    w.expect_whole();
  }
  ASSERT_EQ(w.run({}), 0);
  SCOPED_TRACE("after the next run");
  w.expect_done();
  for (const fs::path& root : w.roots()) EXPECT_EQ(leftovers(root), std::vector<std::string>{});
}

struct CrashCase {
  const char* point;
  void (*check)(const std::string&);
};

const CrashCase kCases[] = {
    {"before-rename:config.json", crash_and_recover<ConfigWorld>},
    {"after-rename:config.json", crash_and_recover<ConfigWorld>},
    {"before-rename:accounts.json", crash_and_recover<AccountsWorld>},
    {"after-rename:accounts.json", crash_and_recover<AccountsWorld>},
    {"before-rename:systemsettings.ini", crash_and_recover<GameSettingsWorld>},
    {"after-rename:systemsettings.ini", crash_and_recover<GameSettingsWorld>},
    {"before-rename:filecache.json", crash_and_recover<UpdateWorld>},
    {"after-rename:filecache.json@2", crash_and_recover<UpdateWorld>},
    {"before-rename:b.pck", crash_and_recover<UpdateWorld>},
    {"after-rename:b.pck", crash_and_recover<UpdateWorld>},
    {"patch-range", crash_and_recover<UpdateWorld>},
    {"before-rename:big.pck", crash_and_recover<UpdateWorld>},
    {"run-delete", crash_and_recover<UpdateWorld>},
    {"before-rename:version.json", crash_and_recover<UpdateWorld>},
    {"after-rename:version.json", crash_and_recover<UpdateWorld>},
#ifdef _WIN32
    {"before-rename:Tarvel Launcher.exe", crash_and_recover<InstallWorld>},
#else
    {"before-rename:tarvel-launcher", crash_and_recover<InstallWorld>},
#endif
    {"migration-staged", crash_and_recover<InstallWorld>},
    {"migration-rename", crash_and_recover<InstallWorld>},
    {"migration-rename@2", crash_and_recover<InstallWorld>},
    {"migration-carried", crash_and_recover<InstallWorld>},
    {"before-rename:install.log", crash_and_recover<InstallWorld>},
    {"self-update-downloaded", crash_and_recover<SelfUpdateWorld>},
    {"self-update-script", crash_and_recover<SelfUpdateWorld>},
    {"move-copy@2", crash_and_recover<MoveWorld>},
    {"move-copied", crash_and_recover<MoveWorld>},
    {"move-switched", crash_and_recover<MoveWorld>},
    {"move-cleanup", crash_and_recover<MoveWorld>},
};

class CrashPoint : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashPoint, LeavesOldOrNewFilesAndTheNextRunFinishes) {
  GetParam().check(GetParam().point);
}

std::string case_name(const ::testing::TestParamInfo<CrashCase>& info) {
  std::string name;
  for (char c : std::string(info.param.point)) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Points, CrashPoint, ::testing::ValuesIn(kCases), case_name);

}  // namespace
}  // namespace tl::test
