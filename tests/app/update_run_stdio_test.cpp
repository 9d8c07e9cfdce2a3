// Update runs through the headless shell against a real signed release on loopback: the whole
// road from check to installed files, cancelling and resuming, runs killed at random moments,
// and a disk that fills up while writing.

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "base/crypto.hpp"
#include "support/file_times.hpp"
#include "support/fixture_host_server.hpp"
#include "support/launcher_process.hpp"
#include "support/os_process.hpp"
#include "support/release.hpp"
#include "support/sandbox.hpp"
#include "update/cache.hpp"

namespace tl::test {
namespace {

// A release, the server that hands it out, the game folder and an installed launcher, ready for a
// test to use. The initialiser of `data` reads `game`, which works because the base class is built
// before the members.
struct RunWorld : LoopbackRelease {
  fs::path data = game / "launcher";  // the launcher's data folder when it sits in the game
  LoopbackServer server;
  fs::path exe;

  // The release has four files, the number the first test expects in its plan. a.pck is mostly one
  // repeated letter and so shrinks well under gzip, while the pseudo-random files hardly shrink,
  // so both kinds of content are covered.
  explicit RunWorld(std::string version = "1.0.0") {
    write_text(tree / "tidal/tidalclient.exe", pseudo_random_bytes(5000, 1));
    write_text(tree / "tidal/data/a.pck", std::string(300000, 'a') + pseudo_random_bytes(1000, 2));
    write_text(tree / "tidal/data/b.pck", pseudo_random_bytes(3000, 3));
    write_text(tree / "c.txt", "ccc");
    publish(version);
    fs::create_directories(game / "tidal");
    point_at(server.url("/manifest.json"));
    exe = sandbox.install_launcher(game / "launcher");
  }

  // Publishes with gzip copies and serves the release.
  void publish(const std::string& version, std::vector<std::string> extra_args = {}) {
    // The flag goes in front, so a caller's own arguments, such as `--delete` pairs, follow it
    // unbroken.
    extra_args.insert(extra_args.begin(), "--gzip");
    // The qualified name is needed: this method hides the base's, and a plain `publish` with the
    // same arguments would call itself without end.
    LoopbackRelease::publish(version, extra_args);
    server.serve_folder("/", out);
  }

  StdioSession start() { return StdioSession(exe, sandbox.env(), sandbox.root()); }

  // Every file of the release tree is installed with the same bytes.
  void expect_installed(const fs::path& root) const {
    // The comparison runs one way only. Extra files under `root` pass unnoticed, so tests that
    // care about strays or leftover working files look for them separately.
    for (const auto& f : fs::recursive_directory_iterator(tree)) {
      if (!f.is_regular_file()) continue;
      fs::path rel = fs::relative(f.path(), tree);
      EXPECT_EQ(read_text(root / rel), read_text(f.path())) << rel;
    }
  }

  // Each entry of the saved hash cache describes a file that is there with that size, time and
  // content.
  void expect_cache_truthful(const fs::path& root) const {
    // The cache is read from `data` whatever `root` is, which lets a caller check files seen
    // through another path. Files without an entry are not looked at, so a run cut short may leave
    // the cache incomplete but not wrong.
    update::Cache cache = update::load_cache(update::cache_file_path(data / "cache"));
    for (const auto& [path, entry] : cache.files) {
      SCOPED_TRACE(path);
      // The status is taken without following links, so a symbolic link standing in for a file
      // fails the next line. That assertion also keeps `file_size` from throwing on a missing
      // file; it leaves this helper only, and the calling test goes on.
      auto st = fs::symlink_status(root / path);
      ASSERT_TRUE(fs::is_regular_file(st));
      EXPECT_EQ(fs::file_size(root / path), entry.size);
      EXPECT_EQ(sha256_hex(read_text(root / path)), entry.sha256.hex());
    }
  }
};

// Lists the phases in the order reported, with neighbouring repeats folded: download, download,
// done gives download, done. A phase that comes back after another one is listed again.
std::vector<std::string> phases(StdioSession& s) {
  std::vector<std::string> out;
  for (const auto& [name, payload] : s.events()) {
    if (name != "update:progress") continue;
    std::string phase = payload["phase"].get<std::string>();
    if (out.empty() || out.back() != phase) out.push_back(phase);
  }
  return out;
}

TEST(UpdateRunStdio, CheckThenRunInstallsTheReleaseAndTheNextCheckTrustsIt) {
  RunWorld w;
  write_text(w.game / "tidal/extra.dll", "stray");
  auto s = w.start();
  auto plan = s.call("check_updates", Json{{"mode", "normal"}});
  ASSERT_TRUE(plan.is_ok()) << plan.err;
  EXPECT_EQ((*plan.ok)["files"], 4);
  // The one deletion is extra.dll, which lies in the game's tidal folder but is not in the
  // release.
  EXPECT_EQ((*plan.ok)["delete"], 1);

  auto run = s.call("start_update", Json::object());
  ASSERT_TRUE(run.is_ok()) << run.err << s.stderr_text();
  EXPECT_EQ((*run.ok)["updated"], 4);
  EXPECT_EQ((*run.ok)["deleted"], 1);
  EXPECT_EQ((*run.ok)["bytes"], (*plan.ok)["bytes"]);
  EXPECT_EQ((*run.ok)["version"], "1.0.0");
  w.expect_installed(w.game);
  EXPECT_FALSE(fs::exists(w.game / "tidal/extra.dll"));
  EXPECT_FALSE(fs::exists(w.game / "tidal/data/a.pck.ghdl"));
  EXPECT_FALSE(fs::exists(w.game / "tidal/data/a.pck.ghraw"));
  auto record = parse_json(read_text(w.data / "data/version.json"));
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["version"], "1.0.0");
  EXPECT_EQ((*record)["updated"], 4);
  EXPECT_EQ((*record)["files"], 4);

  // Kept in a local because the iterators of the search and the comparison with the end must
  // belong to the same container.
  auto events = s.events();
  auto done = std::find_if(events.begin(), events.end(),
                           [](const auto& e) { return e.first == "update:done"; });
  ASSERT_NE(done, events.end());
  EXPECT_EQ(done->second, *run.ok);
  auto seen = phases(s);
  EXPECT_NE(std::find(seen.begin(), seen.end(), "download"), seen.end());
  EXPECT_EQ(seen.back(), "done");

  // A finished run uses up its plan, so a second start without a new check is refused.
  EXPECT_EQ(s.call("start_update").err, "err.checkFirst");
  // There is still no plan here, yet the answer is about the argument: a wrong type is reported
  // ahead of the missing check.
  EXPECT_EQ(s.call("start_update", Json{{"overlayOnly", "yes"}}).err,
            "invalid type: string \"yes\", expected a boolean for `overlayOnly`");

  // The cache vouches for what the run installed: a normal check reads no file. A byte changed
  // behind the launcher's back with size and time kept goes unnoticed by it, and a full check
  // finds it.
  fs::path b = w.game / "tidal/data/b.pck";
  // The time is taken before the write and put back after it, since writing sets a new one.
  // Flipping one bit of byte 10 keeps the length, so neither size nor time gives the change away.
  auto when = write_time(b);
  std::string changed = read_text(b);
  changed[10] = static_cast<char>(changed[10] ^ 1);
  write_text(b, changed);
  set_write_time(b, when);
  auto normal = s.call("check_updates", Json{{"mode", "normal"}});
  ASSERT_TRUE(normal.is_ok()) << normal.err;
  EXPECT_EQ((*normal.ok)["upToDate"], true);
  EXPECT_EQ((*normal.ok)["localVersion"], "1.0.0");
  // A check that finds nothing to do still counts as a check: the run is accepted and updates 0
  // files instead of answering `err.checkFirst`.
  auto empty = s.call("start_update");
  ASSERT_TRUE(empty.is_ok()) << empty.err;
  EXPECT_EQ((*empty.ok)["updated"], 0);
  auto full = s.call("check_updates", Json{{"mode", "full"}});
  ASSERT_TRUE(full.is_ok()) << full.err;
  EXPECT_EQ((*full.ok)["files"], 1);
  EXPECT_EQ((*full.ok)["sample"], Json::array({"tidal/data/b.pck"}));
}

TEST(UpdateRunStdio, CancelKeepsPartialFilesAndTheNextRunResumesThem) {
  RunWorld w;
  write_text(w.tree / "tidal/data/big.pck", pseudo_random_bytes(2000000, 4));
  // The constructor has already published this version without big.pck, so it must be published
  // again for the manifest to list the file.
  w.publish("1.0.0");
  fixture::Fault slow;
  // At this speed 2,000,000 bytes take about 4 seconds, which leaves ample time to cancel in the
  // middle.
  slow.bytes_per_second = 500000;
  w.server.set_fault("/files/tidal/data/big.pck", slow);
  auto s = w.start();
  ASSERT_TRUE(s.call("check_updates", Json{{"mode", "normal"}}).is_ok());
  // `send` returns without waiting for the answer, so the cancel can go out while the run is busy;
  // `wait(id)` collects the run's own answer later.
  int id = s.send("start_update");
  // Wait until the big file is on its way, then cancel.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(w.game / "tidal/data/big.pck.ghdl") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The partial file may have only just been created, and the pause lets some bytes reach it. At
  // the set speed that is roughly 200,000.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  auto cancelled_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(s.call("cancel_update").is_ok());
  auto answer = s.wait(id);
  // More than 3 seconds of the download should still be left, so an answer within 1.5 seconds
  // means the transfer was broken off, not finished.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::milliseconds(1500));
  EXPECT_EQ(answer.err, "err.cancelled");
  EXPECT_EQ(phases(s).back(), "cancelled");
  // Measured after the run has answered and before the next one starts, because the resumed
  // request must begin at exactly this offset.
  auto kept = fs::file_size(w.game / "tidal/data/big.pck.ghdl");
  EXPECT_GT(kept, 0u);
  EXPECT_FALSE(fs::exists(w.data / "data/version.json"));

  w.server.clear_faults();
  // Forgets the cancelled run's requests, so that only those of the second run are examined below.
  w.server.clear_requests();
  ASSERT_TRUE(s.call("check_updates", Json{{"mode", "normal"}}).is_ok());
  auto run = s.call("start_update");
  ASSERT_TRUE(run.is_ok()) << run.err;
  w.expect_installed(w.game);
  bool resumed = false;
  for (const auto& r : w.server.requests()) {
    if (r.path == "/files/tidal/data/big.pck") {
      // With 150000 bytes kept, the header must be `bytes=150000-`, an open range from the first
      // missing byte to the end.
      resumed = r.header("Range") == "bytes=" + std::to_string(kept) + "-";
    }
  }
  EXPECT_TRUE(resumed);
}

TEST(UpdateRunStdio, RunsKilledAtRandomMomentsEndInACorrectInstallation) {
  RunWorld w;
  for (int i = 0; i < 12; ++i) {
    std::string name = "tidal/pack/p" + std::to_string(i) + ".pck";
    // Files 0, 3, 6 and 9 compress well. The others are pseudo-random, from 151000 bytes for file
    // 1 to 161000 for file 11, so at the speed below each needs about a second and a half.
    std::string body = i % 3 == 0 ? std::string(200000 + i, 'x') + pseudo_random_bytes(100, i)
                                  : pseudo_random_bytes(150000 + 1000 * i, 10 + i);
    write_text(w.tree / name, body);
  }
  w.publish("1.0.0");
  fixture::Fault slow;
  slow.bytes_per_second = 100000;  // per connection: a run takes a few seconds
  w.server.set_fault("/files/", slow);

  std::random_device device;
  unsigned seed = device();
  // The trace prints the seed when a check fails, so the same kill times can be drawn again.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment(50, 2500);
  for (int round = 0; round < 4; ++round) {
    int after = moment(random);
    SCOPED_TRACE("killed after " + std::to_string(after) + " ms");
    auto s = w.start();
    // Neither answer is awaited, so the clock starts at once and a short delay can kill the
    // launcher while it is still checking.
    s.send("check_updates", Json{{"mode", "normal"}});
    s.send("start_update");
    std::this_thread::sleep_for(std::chrono::milliseconds(after));
    kill_process(s.pid());
    // The process must be gone before its files are read and before the next round starts another
    // launcher on the same folders.
    s.wait_exit();
    // Holds after a kill only if an entry never reaches the saved cache before its file is in
    // place.
    w.expect_cache_truthful(w.game);
  }

  w.server.clear_faults();
  auto s = w.start();
  auto plan = s.call("check_updates", Json{{"mode", "normal"}});
  ASSERT_TRUE(plan.is_ok()) << plan.err;
  // The killed rounds may already have completed the installation between them, and then there is
  // nothing left to run.
  if ((*plan.ok)["upToDate"] == false) {
    auto run = s.call("start_update");
    ASSERT_TRUE(run.is_ok()) << run.err << s.stderr_text();
  }
  w.expect_installed(w.game);
  w.expect_cache_truthful(w.game);
  // A full check finds changes that a normal one misses by relying on the cache, so it is the
  // stronger proof that the kills left no damaged file.
  auto full = s.call("check_updates", Json{{"mode", "full"}});
  ASSERT_TRUE(full.is_ok()) << full.err;
  EXPECT_EQ((*full.ok)["upToDate"], true);
  for (const auto& f : fs::recursive_directory_iterator(w.game)) {
    std::string name = f.path().filename().string();
    EXPECT_FALSE(name.ends_with(".ghdl") || name.ends_with(".ghraw")) << f.path();
  }
}

TEST(UpdateRunStdio, AfterOneRunTheNextCheckIsUpToDate) {
  RunWorld w;
  // The release also asks to delete one of its own files (in other letter case) and a folder.
  w.publish("1.0.0", {"--delete", "TIDAL/Data/B.pck", "--delete", "tidal/folder"});
  write_text(w.game / "tidal/folder/inner.txt", "stray");
  // Only inner.txt counts; neither the folder holding it nor the refused deletion of b.pck adds to
  // the number.
  int strays = 1;
#ifndef _WIN32  // Windows names hold neither a colon nor a backslash
  write_text(w.game / "tidal/odd:name.dll", "stray");
  // This file lies directly in the game folder. Were its backslashes read as separators, it would
  // pass for the release's a.pck, and either the stray would stay or the real file would go.
  write_text(w.game / "tidal\\data\\a.pck", "stray");  // one name, holding backslashes
  strays = 3;
#endif
  auto s = w.start();
  auto plan = s.call("check_updates", Json{{"mode", "normal"}});
  ASSERT_TRUE(plan.is_ok()) << plan.err;
  EXPECT_EQ((*plan.ok)["delete"], strays);
  auto run = s.call("start_update");
  ASSERT_TRUE(run.is_ok()) << run.err;
  EXPECT_EQ((*run.ok)["deleted"], strays);

  auto again = s.call("check_updates", Json{{"mode", "normal"}});
  ASSERT_TRUE(again.is_ok()) << again.err;
  EXPECT_EQ((*again.ok)["upToDate"], true);
  EXPECT_EQ((*again.ok)["releasePending"], false);
  w.expect_installed(w.game);
#ifndef _WIN32
  EXPECT_FALSE(fs::exists(w.game / "tidal/odd:name.dll"));
  EXPECT_FALSE(fs::exists(w.game / "tidal\\data\\a.pck"));
#endif
}

// A launcher whose tidal/data folder is a 2 MiB tmpfs of its own (a user and mount namespace;
// no root needed). What it wrote there is read back through /proc/PID/root.
bool namespaces_work() {
  // Tries the same `unshare -rm` that the wrappers use on a command that does nothing. It fails
  // where the system forbids user namespaces, and the tests then skip. PATH is given so that
  // `true` can be found.
  RunResult r = run_process("/usr/bin/unshare", {"-rm", "true"}, {{"PATH", "/usr/bin:/bin"}}, "/");
  return r.exit_code == 0;
}

TEST(UpdateRunStdio, DiskFullWhileWritingGivesAClearErrorAndKeepsInstalledFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: the full disk is a small tmpfs in a mount namespace (unshare)";
#endif
  if (!namespaces_work()) GTEST_SKIP() << "unshare -rm is not available here";
  RunWorld w;
  fs::path mount = w.game / "tidal/data";
  // The mount point has to exist before the wrapper can mount over it.
  fs::create_directories(mount);
  fs::path wrapper = w.sandbox.root() / "in-namespace";
  // In the inner shell `$1` is the mount point, and after `shift` the rest is the launcher with
  // its arguments. Each step uses `exec`, so the process id stays the same and `s.pid()` is the
  // launcher itself. If the mount fails, the script exits with 97 instead of letting the launcher
  // write to the host's disk.
  write_text(wrapper,
             "#!/bin/sh\nexec /usr/bin/unshare -rm /bin/sh -c 'mount -t tmpfs -o size=2m tmpfs "
             "\"$1\" || exit 97; shift; exec \"$@\"' wrap '" +
                 mount.string() + "' '" + w.exe.string() + "' \"$@\"\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  StdioSession s(wrapper, w.sandbox.env(), w.sandbox.root());
  fs::path inside = fs::path("/proc") / std::to_string(s.pid()) / "root";
  // `relative_path` drops the leading slash. Without that, joining an absolute path would discard
  // `inside` and read the host's folder.
  auto root_of = [&](const fs::path& p) { return inside / p.relative_path(); };

  ASSERT_TRUE(s.call("check_updates", Json{{"mode", "normal"}}).is_ok()) << s.stderr_text();
  auto first = s.call("start_update");
  ASSERT_TRUE(first.is_ok()) << first.err << s.stderr_text();
  EXPECT_FALSE(fs::exists(mount / "a.pck"));  // the host folder stays empty under the tmpfs
  std::string old_b = read_text(root_of(mount / "b.pck"));

  // The next release brings a file that does not fit.
  write_text(w.tree / "tidal/data/b.pck", pseudo_random_bytes(3000, 99));
  // 3 << 20 is 3145728 bytes, more than the whole 2 MiB tmpfs, and appears as 3.0 MB in the error.
  write_text(w.tree / "tidal/data/huge.pck", pseudo_random_bytes(3 << 20, 5));
  w.publish("2.0.0");
  ASSERT_TRUE(s.call("check_updates", Json{{"mode", "normal"}}).is_ok());
  auto failed = s.call("start_update");
  EXPECT_TRUE(failed.err.starts_with("err.noSpace|3.0 MB|")) << failed.err;
  EXPECT_EQ(phases(s).back(), "error");

  // Installed files are whole: the old or the new b.pck, the first release's a.pck, no huge.pck.
  std::string b = read_text(root_of(mount / "b.pck"));
  EXPECT_TRUE(b == old_b || b == read_text(w.tree / "tidal/data/b.pck"));
  EXPECT_EQ(read_text(root_of(mount / "a.pck")), read_text(w.tree / "tidal/data/a.pck"));
  EXPECT_FALSE(fs::exists(root_of(mount / "huge.pck")));
  // The client lies outside the tmpfs, so its host path shows what the launcher wrote.
  EXPECT_EQ(read_text(w.game / "tidal/tidalclient.exe"),
            read_text(w.tree / "tidal/tidalclient.exe"));
  // The first run may have left a record of 1.0.0; only a claim that 2.0.0 is installed would be
  // wrong after a failed run.
  EXPECT_FALSE(fs::exists(w.data / "data/version.json") &&
               parse_json(read_text(w.data / "data/version.json")).value()["version"] == "2.0.0");
  // The game files are read through the launcher's namespace, while the cache file lies outside
  // the tmpfs and is read by its host path.
  w.expect_cache_truthful(inside / w.game.relative_path());
}

TEST(UpdateRunStdio, APatchNeedsRoomForACopyAndOtherwiseLeavesTheFileAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: the full disk is a small tmpfs in a mount namespace (unshare)";
#endif
  if (!namespaces_work()) GTEST_SKIP() << "unshare -rm is not available here";
  RunWorld w;
  // The 12 MiB tmpfs holds this 9 MiB file and the two small ones with less than 3 MiB to spare:
  // enough for a 1 MiB patch but not for a second copy.
  std::string big = pseudo_random_bytes(9 << 20, 7);
  write_text(w.tree / "tidal/data/big.pck", big);
  w.publish("1.0.0");
  fs::path mount = w.game / "tidal/data";
  fs::create_directories(mount);
  fs::path wrapper = w.sandbox.root() / "in-namespace";
  write_text(wrapper,
             "#!/bin/sh\nexec /usr/bin/unshare -rm /bin/sh -c 'mount -t tmpfs -o size=12m tmpfs "
             "\"$1\" || exit 97; shift; exec \"$@\"' wrap '" +
                 mount.string() + "' '" + w.exe.string() + "' \"$@\"\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  StdioSession s(wrapper, w.sandbox.env(), w.sandbox.root());
  fs::path inside = fs::path("/proc") / std::to_string(s.pid()) / "root";
  auto root_of = [&](const fs::path& p) { return inside / p.relative_path(); };
  ASSERT_TRUE(s.call("check_updates", Json{{"mode", "normal"}}).is_ok()) << s.stderr_text();
  auto first = s.call("start_update");
  ASSERT_TRUE(first.is_ok()) << first.err << s.stderr_text();

  // The next release changes the last chunk: a patch of 1 MiB, whose copy of 9 MiB does not fit.
  std::string next = big;
  next[next.size() - 10] = static_cast<char>(next[next.size() - 10] ^ 1);
  write_text(w.tree / "tidal/data/big.pck", next);
  w.publish("2.0.0");
  auto plan = s.call("check_updates", Json{{"mode", "normal"}});
  ASSERT_TRUE(plan.is_ok()) << plan.err;
  // One chunk of 1048576 bytes is planned, not the whole file, which shows that the update goes by
  // patch.
  EXPECT_EQ((*plan.ok)["bytes"], 1 << 20);
  auto failed = s.call("start_update");
  // The amount named is the 9 MiB the copy needs, not the 1 MiB to be downloaded.
  EXPECT_TRUE(failed.err.starts_with("err.noSpace|9.0 MB|")) << failed.err;
  // Comparing inside `EXPECT_TRUE` keeps megabytes of binary data out of the failure message.
  EXPECT_TRUE(read_text(root_of(mount / "big.pck")) == big);
  EXPECT_FALSE(fs::exists(root_of(mount / "big.pck.ghraw")));
  EXPECT_FALSE(fs::exists(root_of(mount / "big.pck.ghdl")));
}

}  // namespace
}  // namespace tl::test
