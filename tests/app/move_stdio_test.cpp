// The game folder move through the headless shell on temporary trees.

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include "base/strings.hpp"
#include "support/build_paths.hpp"
#include "support/fixture_host.hpp"
#include "support/fixture_host_server.hpp"
#include "support/game_tree.hpp"
#include "support/launcher_process.hpp"
#include "support/release.hpp"
#include "support/sandbox.hpp"

namespace tl::test {
namespace {

std::optional<std::string> remembered(const Sandbox& sandbox) {
  return remembered_game_dir(sandbox);
}

bool logged(const Sandbox& sandbox, const std::string& message) {
  // The message has to fill the rest of its log line, from the time stamp to the line end; a part
  // of a longer message is not found.
  return read_text(sandbox.install_log()).find(" UTC " + message + "\n") != std::string::npos;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // The condition is tried before the clock is read, so it gets at least one try, and a
    // condition that holds at once costs no wait.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Size of every regular file below `root` (links and special files are not moved).
[[maybe_unused]] std::uint64_t tree_bytes(const fs::path& root) {
  std::uint64_t total = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
    // `is_regular_file` follows links, so without the second check a link to a file would be
    // counted with the size of its target.
    if (it->is_regular_file() && !it->is_symlink()) total += it->file_size();
  }
  return total;
}

// Events of `name` from index `from` on.
std::vector<Json> events_named(StdioSession& s, const std::string& name, std::size_t from = 0) {
  std::vector<Json> out;
  // A copy of the events so far. `from` counts in this full list and not among the events of
  // `name`, so a mark taken from `events().size()` fits it.
  auto all = s.events();
  for (std::size_t i = from; i < all.size(); ++i) {
    if (all[i].first == name) out.push_back(all[i].second);
  }
  return out;
}

#ifndef _WIN32
bool namespaces_available() {
  // Tries the real thing with a command that does nothing: a system may have `unshare` and still
  // refuse user or mount namespaces, which shows in the exit code.
  return run_process("/usr/bin/unshare", {"-rm", "true"}, {{"PATH", "/usr/bin:/bin"}}, "/")
             .exit_code == 0;
}
#endif

// A development copy of the launcher (it never copies itself into the game folder), outside the
// game folder, so a move ends with the "clean" phase.
fs::path outside_launcher(const Sandbox& sandbox) {
  return sandbox.install_launcher(sandbox.root() / "target" / "dev");
}

// The hash cache trusts a file by its size and modification time, so a move has to keep the times
// and take the cache along. The test checks for updates, moves the game, and checks again in the
// same session; file names in the progress events tell whether anything was hashed.
TEST(MoveStdio, AMovedGameIsStillTrustedByTheHashCache) {
  Sandbox sandbox;
  fs::path tree = sandbox.root() / "tree";
  // The sizes are fixed because the move's total is checked against them below: 5000 + 300000 + 3
  // = 305003 bytes.
  write_text(tree / "tidal/tidalclient.exe", pseudo_random_bytes(5000, 1));
  write_text(tree / "tidal/data/a.pck", pseudo_random_bytes(300000, 2));
  write_text(tree / "tidal/data/b.pck", "bbb");
  SigningKey key = make_signing_key(sandbox.root() / "keys");
  publish_release(tree, sandbox.root() / "server", key, "1.4.2");
  LoopbackServer server;
  server.serve_folder("/", sandbox.root() / "server");
  fs::path config = write_server_config(sandbox.root() / "server.json",
                                        Json{{"manifestUrl", server.url("/manifest.json")}});
  sandbox.extra = dev_env(config, key.public_b64);

  fs::path old_dir = sandbox.root() / "Old Game";
  fs::path new_dir = sandbox.root() / "Disk 2" / "Grey Harbor";
  // The game is an exact copy of the published tree, so the check finds it up to date and has
  // nothing to download.
  fs::copy(tree, old_dir, fs::copy_options::recursive);
  fs::path exe = outside_launcher(sandbox);
  // No configuration names the game yet and the launcher lies elsewhere, so the working directory
  // is what leads it to the old folder.
  StdioSession s(exe, sandbox.env(), old_dir);

  // The first check hashes every file and fills the cache in the data folder inside the game.
  auto first = s.call("check_updates", Json{{"mode", "normal"}});
  ASSERT_TRUE(first.is_ok()) << first.err;
  EXPECT_EQ((*first.ok)["upToDate"], true);
  auto hashed = events_named(s, "update:progress");
  ASSERT_FALSE(hashed.empty());
  EXPECT_NE(hashed.back()["file"], "");  // the observable below can see hashing
  // Taken from the game's file and not from `tree`, whose copy has a time of its own.
  auto mtime_before = fs::last_write_time(old_dir / "tidal/data/a.pck");

  auto moved = s.call("move_game", Json{{"dir", new_dir.string()}});
  ASSERT_TRUE(moved.is_ok()) << moved.err;
  // Compared as text, which also fixes the order of the keys. No restart is asked for, since the
  // running launcher lies outside the moved folder.
  EXPECT_EQ(dump_json(*moved.ok),
            "{\"dir\":" + dump_json(Json(new_dir.string())) + ",\"restart\":false}");
  auto progress = events_named(s, "move:progress");
  ASSERT_FALSE(progress.empty());
  std::vector<std::string> phases;
  for (const Json& p : progress) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : p.items()) keys.push_back(k);
    EXPECT_EQ(join(keys, ","),
              "phase,file,filesDone,filesTotal,bytesDone,bytesTotal,speed,eta,percent");
    // Keeps a phase the first time it turns up, so the list shows the order in which the phases
    // began.
    if (std::find(phases.begin(), phases.end(), p["phase"]) == phases.end()) {
      phases.push_back(p["phase"]);
    }
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"scan", "copy", "clean"}));
  const Json& last = progress.back();
  EXPECT_EQ(last["phase"], "clean");
  EXPECT_EQ(last["filesDone"], last["filesTotal"]);
  EXPECT_EQ(last["bytesDone"], last["bytesTotal"]);
  // More than the three game files alone, because the launcher's data folder lies inside the game
  // and moves with it.
  EXPECT_GT(last["bytesTotal"].get<std::uint64_t>(), 305003u);  // the game and the launcher data
  EXPECT_EQ(last["percent"], 100.0);

  EXPECT_FALSE(fs::exists(old_dir)) << read_text(sandbox.install_log());
  EXPECT_EQ(read_text(new_dir / "tidal/data/a.pck"), read_text(tree / "tidal/data/a.pck"));
  // Without the old time on the copy, the second check below would have to hash the file again.
  EXPECT_EQ(fs::last_write_time(new_dir / "tidal/data/a.pck"), mtime_before);
  auto boot = s.call("bootstrap");
  ASSERT_TRUE(boot.is_ok()) << boot.err;
  Json paths = (*boot.ok)["paths"];
  EXPECT_EQ(paths["gameDir"], new_dir.string());
  EXPECT_EQ(paths["dataDir"], (new_dir / "launcher").string());
  EXPECT_EQ(paths["exeDir"], exe.parent_path().string());
  EXPECT_EQ(paths["detected"], false);
  EXPECT_EQ((*boot.ok)["gameFound"], true);
  EXPECT_EQ((*boot.ok)["config"]["game"]["dir"], new_dir.string());
  EXPECT_EQ((*boot.ok)["localVersion"], "1.4.2");
  EXPECT_EQ(remembered(sandbox), new_dir.string());
  // The log is in Russian, "game moved from … to …", and has to match to the letter.
  EXPECT_TRUE(logged(sandbox, "игра перенесена из " + old_dir.string() + " в " + new_dir.string()));
  auto saved = parse_json(read_text(new_dir / "launcher/data/config.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["game"]["dir"], new_dir.string());

  // The second check trusts every moved file by its size and modification time: no file is
  // hashed, so no progress event of it names one.
  std::size_t mark = s.events().size();
  auto second = s.call("check_updates", Json{{"mode", "normal"}});
  ASSERT_TRUE(second.is_ok()) << second.err;
  EXPECT_EQ((*second.ok)["upToDate"], true);
  auto checked = events_named(s, "update:progress", mark);
  ASSERT_FALSE(checked.empty());
  for (const Json& p : checked) EXPECT_EQ(p["file"], "") << dump_json(p);
  // All three files of the release were looked at, though none was hashed.
  EXPECT_EQ(checked.back()["filesDone"], 3);

  // The launcher stood in the old folder; it now stands in the new one, so a relative folder
  // names a place inside the game's new folder.
  EXPECT_EQ(s.call("move_game", Json{{"dir", "sub"}}).err, "err.nestedDir");
}

// The copy is slowed down so that it can be caught at work. While it runs, a second move is
// refused and then the first one is cancelled; afterwards the disk, the configuration and the
// remembered folder must be as they were.
TEST(MoveStdio, ACancelHalfWayRemovesTheCopyAndKeepsTheOldFolder) {
  Sandbox sandbox;
  fs::path old_dir = sandbox.root() / "Game";
  fs::path new_dir = sandbox.root() / "Moved";
  write_text(old_dir / "tidal/tidalclient.exe", "client");
  std::string big = pseudo_random_bytes(8u << 20, 3);  // eight pieces
  write_text(old_dir / "tidal/data/big.pck", big);
  // Eight pieces with a pause of 100 ms make the copy last about 0.8 s, enough for the calls below
  // to arrive while it runs.
  sandbox.extra["TARVEL_DEV_MOVE_PIECE_PAUSE_MS"] = "100";
  StdioSession s(outside_launcher(sandbox), sandbox.env(), old_dir);
  // The test writes no configuration itself, so the launcher is first brought to its normal state
  // and the snapshots are taken after that.
  ASSERT_TRUE(s.call("bootstrap").is_ok());
  std::string config = read_text(old_dir / "launcher/data/config.json");
  auto registry = remembered(sandbox);

  // `send` does not wait for the answer as `call` does, which leaves the session free for other
  // commands while the move runs; `wait(id)` collects the answer later.
  int id = s.send("move_game", Json{{"dir", new_dir.string()}});
  ASSERT_TRUE(wait_until([&] {
    for (const Json& p : events_named(s, "move:progress")) {
      // Waits for copied bytes and not merely for the phase, so that there is something on the
      // disk for the cancel to remove.
      if (p["phase"] == "copy" && p["bytesDone"].get<std::uint64_t>() > 0) return true;
    }
    return false;
  }));
  // The refusal must leave the running move alone: it is still there to be cancelled below.
  EXPECT_EQ(s.call("move_game", Json{{"dir", (sandbox.root() / "Other").string()}}).err,
            "err.busy");
  // The cancel itself answers null; its effect shows as the error of the move that was waiting.
  EXPECT_EQ(s.call("cancel_move").ok, Json(nullptr));
  EXPECT_EQ(s.wait(id).err, "err.cancelled");
  const Json last = events_named(s, "move:progress").back();
  // Shows that the copy was cut short and did not finish before the cancel came.
  EXPECT_LT(last["bytesDone"].get<std::uint64_t>(), last["bytesTotal"].get<std::uint64_t>());

  EXPECT_FALSE(fs::exists(new_dir));
  EXPECT_FALSE(fs::exists(sandbox.root() / "Other"));
  EXPECT_EQ(read_text(old_dir / "tidal/data/big.pck"), big);
  EXPECT_EQ(read_text(old_dir / "launcher/data/config.json"), config);
  EXPECT_EQ(remembered(sandbox), registry);
  // The log says "move of … to … failed" with the error behind it.
  EXPECT_TRUE(logged(sandbox, "перенос " + old_dir.string() + " в " + new_dir.string() +
                                  " не удался: err.cancelled"));
  auto boot = s.call("bootstrap");
  ASSERT_TRUE(boot.is_ok()) << boot.err;
  EXPECT_EQ((*boot.ok)["paths"]["gameDir"], old_dir.string());
  EXPECT_EQ((*boot.ok)["gameFound"], true);
}

// Here the launcher runs from the folder that is being moved. It answers with `restart`, exits,
// and leaves the rest to a helper script, which removes the old folder and starts the launcher at
// the new place. A recorder put in the launcher's place shows where that start happened.
TEST(MoveStdio, ALauncherInsideTheOldFolderRestartsFromTheNewPlace) {
  if (running_under_wine())
    GTEST_SKIP() << "wine's cmd does not leave a `for /l` loop on `goto`: the helper script runs "
                    "all 40 rounds (about 100 s under wine) before it goes on";
  Sandbox sandbox;
  fs::path old_dir = sandbox.root() / "Old Game";
  fs::path new_dir = sandbox.root() / "New Game";
  write_text(old_dir / "tidal/tidalclient.exe", "client");
  fs::path exe = sandbox.install_launcher(old_dir / "launcher");
  // Read by the fake client on Windows; the shell script used elsewhere has the same path written
  // into it.
  sandbox.extra["FAKE_CLIENT_REPORT"] = (sandbox.root() / "started-in").string();
  StdioSession s(exe, sandbox.env(), sandbox.home());

  auto moved = s.call("move_game", Json{{"dir", new_dir.string()}});
  ASSERT_TRUE(moved.is_ok()) << moved.err;
  // Swap the launcher's copy at the new place for a recorder before the helper starts it (its
  // first round waits about a second).
  fs::path record = sandbox.root() / "started-in";
#ifdef _WIN32
  // The fake client reports the folder it was started in and stays until it is closed.
  fs::path swap = new_dir / "launcher/recorder.exe";
  fs::copy_file(kFakeClientBin, swap);
  // The recorder is prepared under another name and then renamed over the launcher, so the helper
  // cannot start a half-copied file.
  fs::rename(swap, new_dir / "launcher" / kLauncherName);
  EXPECT_EQ(*moved.ok, (Json{{"dir", new_dir.string()}, {"restart", true}}));
  EXPECT_EQ(s.wait_exit(), 0);
  std::optional<Json> report;
  EXPECT_TRUE(wait_until([&] {
    std::error_code ec;
    if (!fs::exists(record, ec)) return false;
    // The report may be caught while it is being written. It does not parse then, and the wait
    // goes on.
    auto parsed = parse_json(read_text(record));
    if (parsed) report = *parsed;
    return report.has_value();
  }));
  ASSERT_TRUE(report);
  // The recorder has to be ended and waited for, as Windows does not let the sandbox remove the
  // file of a running program.
  if (HANDLE started =
          OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, (*report)["pid"].get<DWORD>())) {
    TerminateProcess(started, 0);
    WaitForSingleObject(started, 10000);
    CloseHandle(started);
  }
  EXPECT_EQ((*report)["cwd"], (new_dir / "launcher").string());
  const char* script = "cleanup.cmd";
#else
  fs::path swap = new_dir / "launcher/recorder";
  write_text(swap, "#!/bin/sh\npwd > '" + record.string() + "'\n");
  fs::permissions(swap, fs::perms(0755), fs::perm_options::replace);
  // By now the script is complete and executable, and the rename puts it in place in one step.
  fs::rename(swap, new_dir / "launcher" / kLauncherName);
  EXPECT_EQ(*moved.ok, (Json{{"dir", new_dir.string()}, {"restart", true}}));
  EXPECT_EQ(s.wait_exit(), 0);

  // The file exists before `pwd` has written its line.
  EXPECT_TRUE(wait_until([&] {
    std::error_code ec;
    return fs::exists(record, ec) && read_text(record).ends_with('\n');
  }));
  EXPECT_EQ(read_text(record), (new_dir / "launcher").string() + "\n");
  const char* script = "cleanup.sh";
#endif
  // Checked without waiting: the recorder has already run, and the helper starts it after the old
  // folder is gone.
  EXPECT_FALSE(fs::exists(old_dir));
  // Wine's cmd cannot delete the script it runs ("(goto) 2>nul & del" is not understood there).
  if (!running_under_wine()) {
    // The script removes itself at the very end, possibly after the recorder has reported, so this
    // one needs a wait.
    EXPECT_TRUE(wait_until([&] { return !fs::exists(new_dir / "launcher" / script); }));
  }
  EXPECT_EQ(read_text(new_dir / "tidal/tidalclient.exe"), "client");
  auto saved = parse_json(read_text(new_dir / "launcher/data/config.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["game"]["dir"], new_dir.string());
  EXPECT_EQ(remembered(sandbox), new_dir.string());
  EXPECT_FALSE(read_text(sandbox.install_log()).find("old folder stayed") != std::string::npos);
}

// Takes the configuration and the remembered folder before a row of refused moves and compares
// them afterwards, along with the game's files. The target folders must not have been created
// either.
TEST(MoveStdio, RefusalsChangeNothing) {
  Sandbox sandbox;
  fs::path old_dir = sandbox.root() / "Game";
  auto clients = make_game_tree(old_dir);
  write_text(old_dir / "tidal/data/a.pck", "aaa");
  fs::create_directories(sandbox.root() / "Busy/empty");
  StdioSession s(outside_launcher(sandbox), sandbox.env(), old_dir);
  ASSERT_TRUE(s.call("bootstrap").is_ok());
  std::string config = read_text(old_dir / "launcher/data/config.json");
  auto registry = remembered(sandbox);

  EXPECT_EQ(s.call("cancel_move").ok, Json(nullptr));  // no move runs: nothing to do
  EXPECT_EQ(s.call("move_game").err, "missing field `dir`");
  // Blanks alone count as no folder. A place inside the game and a folder that contains the game
  // are both refused as nested. `Busy` holds nothing but an empty folder, and that is enough to
  // make it not empty.
  const std::pair<fs::path, std::string> refused[] = {
      {"  ", "err.noDir"},
      {old_dir / "tidal" / "new", "err.nestedDir"},
      {sandbox.root(), "err.nestedDir"},
      {sandbox.root() / "Busy", "err.dirNotEmpty"},
  };
  for (const auto& [dir, error] : refused) {
    EXPECT_EQ(s.call("move_game", Json{{"dir", dir.string()}}).err, error) << dir;
  }
  {
    // Runs the game's own executable; the block keeps it to this one call, so the later refusals
    // have other causes.
    FakeClient client(clients[0]);
    EXPECT_EQ(s.call("move_game", Json{{"dir", (sandbox.root() / "Fresh").string()}}).err,
              "err.gameRunning");
  }
  // The refusals come before the scan, so not even its first progress event is sent.
  EXPECT_TRUE(events_named(s, "move:progress").empty());
  EXPECT_EQ(read_text(old_dir / "tidal/data/a.pck"), "aaa");
  EXPECT_EQ(read_text(old_dir / "launcher/data/config.json"), config);
  EXPECT_EQ(remembered(sandbox), registry);
  EXPECT_FALSE(fs::exists(sandbox.root() / "Fresh"));
  EXPECT_FALSE(fs::exists(old_dir / "tidal/new"));

  fs::create_directories(sandbox.root() / "Empty");
  // Points the launcher at a folder without a game, which leaves nothing to move.
  ASSERT_TRUE(s.call("set_game_dir", Json{{"dir", (sandbox.root() / "Empty").string()}}).is_ok());
  EXPECT_EQ(s.call("move_game", Json{{"dir", (sandbox.root() / "Fresh").string()}}).err,
            "err.noClient");
  EXPECT_FALSE(fs::exists(sandbox.root() / "Fresh"));
}

// A move needs room for the game and 64 MiB more. The game here takes 40 MiB, so the limit is 104
// MiB, and the two volumes lie 1 MiB below and above it.
TEST(MoveStdio, AVolumeWithLessThanTheGamePlus64MiBIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: the small volumes are tmpfs mounts in a mount namespace (unshare)";
#else
  if (!namespaces_available()) GTEST_SKIP() << "unshare -rm is not available here";
  Sandbox sandbox;
  fs::path old_dir = sandbox.root() / "Game";
  write_text(old_dir / "tidal/tidalclient.exe", "client");
  { std::ofstream big(old_dir / "tidal/data.pck"); }
  fs::resize_file(old_dir / "tidal/data.pck", 40u << 20);  // sparse: costs no disk here
  fs::path small = sandbox.root() / "small";
  fs::path roomy = sandbox.root() / "roomy";
  fs::create_directories(small);
  fs::create_directories(roomy);
  fs::path launcher = outside_launcher(sandbox);
  // The launcher runs in a mount namespace of its own with two size-limited volumes: 103 MiB
  // (the game's 40 MiB plus 64 MiB does not fit) and 105 MiB (it does).
  fs::path wrapper = sandbox.root() / "with-volumes";
  // In the inner script `$1` and `$2` are the two mount points and `$3` is the launcher; the `sh`
  // before them fills `$0`. `exec` puts the launcher in place of the shells, so the session's
  // input and output reach it directly.
  write_text(wrapper,
             "#!/bin/sh\nexec /usr/bin/unshare -rm /bin/sh -c '"
             "mount -t tmpfs -o size=103m tmpfs \"$1\" && "
             "mount -t tmpfs -o size=105m tmpfs \"$2\" && exec \"$3\" --stdio' sh '" +
                 small.string() + "' '" + roomy.string() + "' '" + launcher.string() + "'\n");
  fs::permissions(wrapper, fs::perms(0755), fs::perm_options::replace);
  StdioSession s(wrapper, sandbox.env(), old_dir);
  ASSERT_TRUE(s.call("bootstrap").is_ok());

  // Measured after the bootstrap, so it includes what the launcher has written into the game by
  // then. Those few bytes vanish in the rounding: 40 MiB and a little still reads "40.0 MB".
  std::string game_size = human_size(tree_bytes(old_dir));
  EXPECT_EQ(game_size, "40.0 MB");
  // The message gives the size of the game without the extra 64 MiB, then the free space, so 40.0
  // MB is refused although 103.0 MB are free.
  EXPECT_EQ(s.call("move_game", Json{{"dir", (small / "Game").string()}}).err,
            "err.noRoom|" + game_size + "|103.0 MB");
  EXPECT_TRUE(logged(sandbox, "перенос " + old_dir.string() + " в " + (small / "Game").string() +
                                  " не удался: err.noRoom|" + game_size + "|103.0 MB"));
  EXPECT_EQ(fs::file_size(old_dir / "tidal/data.pck"), 40u << 20);

  auto moved = s.call("move_game", Json{{"dir", (roomy / "Game").string()}});
  ASSERT_TRUE(moved.is_ok()) << moved.err;
  EXPECT_EQ((*moved.ok)["restart"], false);
  // The new copy lies on a volume mounted in the launcher's namespace and cannot be seen from
  // here, so the test looks at the old folder and the answer.
  EXPECT_FALSE(fs::exists(old_dir));
#endif
}

// One file of the game is made unreadable for the launcher, by an exclusive handle on Windows and
// by its permissions elsewhere. The move must fail with that file's name, remove what it had
// copied and leave the game where it was.
TEST(MoveStdio, AFileThatCannotBeReadEndsTheMoveAndTheCopyIsRemoved) {
  Sandbox sandbox;
  fs::path old_dir = sandbox.root() / "Game";
  fs::path new_dir = sandbox.root() / "Moved";
  write_text(old_dir / "tidal/tidalclient.exe", "client");
  write_text(old_dir / "tidal/data/a.pck", "aaa");
  write_text(old_dir / "tidal/data/z.pck", "locked");
  fs::path locked = old_dir / "tidal/data/z.pck";
  fs::path launcher = outside_launcher(sandbox);
  fs::path exe = launcher;
#ifdef _WIN32
  // Held open without sharing: nobody else may read it while the test runs.
  HANDLE held = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Closes the handle on any way out of the test, a failed ASSERT included. It is declared after
  // the sandbox and so goes before it, which lets the sandbox delete the file.
  struct Release {
    HANDLE h;
    ~Release() { CloseHandle(h); }
  } release{held};
#else
  fs::permissions(locked, fs::perms::none, fs::perm_options::replace);
  if (geteuid() == 0) {
    // Root reads everything, except inside a user namespace where the file's owner is unmapped.
    if (!namespaces_available()) GTEST_SKIP() << "unshare -r is not available here";
    // `unshare -r` maps just the current user, so a file owned by 12345 belongs to nobody inside,
    // and being root there does not open it.
    ASSERT_EQ(chown(locked.c_str(), 12345, 12345), 0);
    exe = sandbox.root() / "unprivileged";
    // Hands its arguments on unchanged, so the session can start this script as if it were the
    // launcher.
    write_text(exe, "#!/bin/sh\nexec /usr/bin/unshare -r '" + launcher.string() + "' \"$@\"\n");
    fs::permissions(exe, fs::perms(0755), fs::perm_options::replace);
  }
#endif
  StdioSession s(exe, sandbox.env(), old_dir);
  ASSERT_TRUE(s.call("bootstrap").is_ok());
  std::string config = read_text(old_dir / "launcher/data/config.json");

  // The file and the system's reason.
  const std::string error = s.call("move_game", Json{{"dir", new_dir.string()}}).err;
#ifdef _WIN32
  // The system's reason depends on the language of Windows, so the test asks for the path, the two
  // characters ": " and at least one more after them.
  EXPECT_TRUE(error.starts_with(locked.string() + ": ") &&
              error.size() > locked.string().size() + 2)
      << error;
#else
  EXPECT_EQ(error, locked.string() + ": Permission denied");
#endif
  // The whole target is gone, including any files that had been copied before the failure.
  EXPECT_FALSE(fs::exists(new_dir));
  EXPECT_TRUE(logged(
      sandbox, "перенос " + old_dir.string() + " в " + new_dir.string() + " не удался: " + error));
  EXPECT_EQ(read_text(old_dir / "tidal/data/a.pck"), "aaa");
  EXPECT_EQ(read_text(old_dir / "launcher/data/config.json"), config);
  auto boot = s.call("bootstrap");
  ASSERT_TRUE(boot.is_ok());
  EXPECT_EQ((*boot.ok)["paths"]["gameDir"], old_dir.string());
}

}  // namespace
}  // namespace tl::test
