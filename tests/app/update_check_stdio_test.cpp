// The update check through the headless shell against a real signed release on loopback.

#ifdef _WIN32
#include <windows.h>  // first: winioctl.h depends on it

#include <winioctl.h>
#endif
#include <gtest/gtest.h>

#include <thread>

#include "support/build_paths.hpp"
#include "support/fixture_host_server.hpp"
#include "support/launcher_process.hpp"
#include "support/release.hpp"
#include "support/sandbox.hpp"

namespace tl::test {
namespace {

struct CheckWorld : LoopbackRelease {
  LoopbackServer server;
  std::string manifest_url = server.url("/manifest.json");

  explicit CheckWorld(const std::vector<std::string>& publish_args = {}) {
    write_text(tree / "tidal/tidalclient.exe", pseudo_random_bytes(5000, 1));
    write_text(tree / "tidal/data/a.pck", pseudo_random_bytes(3000, 2));
    write_text(tree / "tidal/data/b.pck", "bbb");
    publish("1.4.2", publish_args);
    server.serve_folder("/", out);
    fs::create_directories(game / "tidal");
    point_at(manifest_url);
  }

  // The next download of the manifest gets the one of `release` (the served folder's signature
  // stays): a release replaced on the server between the manifest and its signature.
  void swap_manifest(const fs::path& release) {
    server.answer_once("/manifest.json",
                       fixture::Response::json(200, read_text(release / "manifest.json")));
  }

  StdioSession start() {
    fs::path exe = sandbox.install_launcher(game / "launcher");
    return StdioSession(exe, sandbox.env(), sandbox.root());
  }
};

// A file of `size` bytes that takes no room: sparse where the file system can. (The standard
// library of the Windows build cannot size a file beyond 2 GiB.)
void make_sparse_file(const fs::path& file, std::uint64_t size) {
#ifdef _WIN32
  fs::create_directories(file.parent_path());
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD ignored = 0;
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  EXPECT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h));
  CloseHandle(h);
#else
  write_text(file, "");
  fs::resize_file(file, size);
#endif
}

std::vector<Json> progress_events(StdioSession& s) {
  std::vector<Json> out;
  for (const auto& [name, payload] : s.events()) {
    if (name == "update:progress") out.push_back(payload);
  }
  return out;
}

std::vector<std::string> named_events(StdioSession& s, const std::string& wanted) {
  std::vector<std::string> out;
  for (const auto& [name, payload] : s.events()) {
    if (name == wanted) out.push_back(dump_json(payload));
  }
  return out;
}

bool poll_until(const std::function<bool()>& done, std::chrono::seconds timeout = 20s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(UpdateCheckStdio, NormalCheckPlansDownloadsAndReportsProgress) {
  CheckWorld w;
  // One file already in place and correct, one wrong, one missing.
  write_text(w.game / "tidal/data/b.pck", "bbb");
  write_text(w.game / "tidal/data/a.pck", "stale");
  auto s = w.start();
  auto plan = s.call("check_updates", Json{{"mode", "normal"}});
  ASSERT_TRUE(plan.is_ok()) << plan.err;
  EXPECT_EQ((*plan.ok)["upToDate"], false);
  EXPECT_EQ((*plan.ok)["version"], "1.4.2");
  EXPECT_EQ((*plan.ok)["files"], 2);
  EXPECT_EQ((*plan.ok)["bytes"], 8000);
  EXPECT_EQ((*plan.ok)["bytesHuman"], "7.8 KB");
  EXPECT_EQ((*plan.ok)["releasePending"], true);

  // Progress: "scan" from the first event, "idle" at the end, nothing else; one plan event equal
  // to the answer.
  std::vector<Json> progress = progress_events(s);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front()["phase"], "scan");
  EXPECT_EQ(progress.back()["phase"], "idle");
  bool idle_seen = false;
  for (const Json& p : progress) {
    idle_seen = idle_seen || p["phase"] == "idle";
    EXPECT_EQ(p["phase"], idle_seen ? "idle" : "scan") << dump_json(p);
  }
  EXPECT_EQ(progress.back()["filesTotal"], 3);
  EXPECT_EQ(progress.back()["filesDone"], 3);
  EXPECT_EQ(named_events(s, "update:plan"), std::vector<std::string>{dump_json(*plan.ok)});
  EXPECT_TRUE(named_events(s, "update:warning").empty());

  // The cache now vouches for b.pck: a cleared cache and a quick check report the release as new.
  EXPECT_TRUE(s.call("clear_cache").is_ok());
  auto peek = s.call("peek_update");
  ASSERT_TRUE(peek.is_ok()) << peek.err;
  EXPECT_EQ((*peek.ok)["releaseChanged"], true);
  EXPECT_EQ((*peek.ok)["version"], "1.4.2");
}

TEST(UpdateCheckStdio, ArgumentAndServerErrors) {
  CheckWorld w;
  auto s = w.start();
  EXPECT_EQ(s.call("check_updates", Json{{"mode", "fast"}}).err,
            "unknown variant `fast`, expected one of `quick`, `normal`, `full`");
  fixture::Fault unavailable;
  unavailable.status = 503;
  w.server.set_fault("/manifest.json", unavailable);
  EXPECT_EQ(s.call("check_updates", Json{{"mode", "quick"}}).err,
            "err.httpStatus|" + w.manifest_url + "|503");
  w.server.clear_faults();
  fixture::Fault missing;
  missing.status = 404;
  w.server.set_fault("/manifest.json.sig", missing);
  EXPECT_EQ(s.call("check_updates", Json{{"mode", "quick"}}).err, "err.noSignature");
}

// The server replaced the manifest between the download and the signature: the first text does
// not verify, the one fetched again after the pause does.
TEST(UpdateCheckStdio, ASignatureRetryAfterTheManifestWasReplacedIsAccepted) {
  CheckWorld w;
  fs::path older = w.sandbox.root() / "older";
  publish_release(w.tree, older, w.key, "1.4.1");
  w.swap_manifest(older);
  auto s = w.start();
  auto plan = s.call("check_updates", Json{{"mode", "quick"}});
  ASSERT_TRUE(plan.is_ok()) << plan.err;
  EXPECT_EQ((*plan.ok)["version"], "1.4.2");
  std::vector<std::string> order;
  for (const auto& r : w.server.requests()) order.push_back(r.path);
  EXPECT_EQ(order, (std::vector<std::string>{"/manifest.json", "/manifest.json.sig",
                                             "/manifest.json", "/manifest.json.sig"}));
}

TEST(UpdateCheckStdio, AnOverlayThatFailsFallsBackToItsCachedCopyWithAWarning) {
  CheckWorld w({"--overlay", "overlay.json"});
  write_text(w.sandbox.root() / "icons/12_345.dds", "icon");
  RunResult built = run_process(kPublishBin,
                                {"overlay", (w.sandbox.root() / "icons").string(),
                                 (w.out / "overlay.json").string(), "--revision", "7"},
                                {{"PATH", "/usr/bin:/bin"}}, w.sandbox.root());
  ASSERT_EQ(built.exit_code, 0) << built.err << built.out;

  auto s = w.start();
  auto first = s.call("check_updates", Json{{"mode", "quick"}});
  ASSERT_TRUE(first.is_ok()) << first.err;
  EXPECT_EQ((*first.ok)["overlayFiles"], 1);
  EXPECT_TRUE(named_events(s, "update:warning").empty());

  fixture::Fault down;
  down.status = 502;
  w.server.set_fault("/overlay.json", down);
  auto second = s.call("check_updates", Json{{"mode", "quick"}});
  ASSERT_TRUE(second.is_ok()) << second.err;
  EXPECT_EQ((*second.ok)["overlayFiles"], 1);  // the cached copy is still in force
  const std::string url = w.server.url("/overlay.json");
  EXPECT_EQ(named_events(s, "update:warning"),
            std::vector<std::string>{dump_json(Json(url + ": err.httpStatus|" + url +
                                                    "|502 (using the copy from the last "
                                                    "successful check)"))});
}

// A quick check trusts right sizes without a cache, records the version (bootstrap shows it), and
// choosing another game folder resets what the cache vouched for.
TEST(UpdateCheckStdio, QuickCheckRecordsTheVersionUntilTheGameFolderChanges) {
  CheckWorld w;
  // Right sizes, wrong bytes: a quick check without a cache does not read them.
  write_text(w.game / "tidal/tidalclient.exe", std::string(5000, 'x'));
  write_text(w.game / "tidal/data/a.pck", std::string(3000, 'y'));
  write_text(w.game / "tidal/data/b.pck", "zzz");
  auto s = w.start();
  auto before = s.call("bootstrap");
  ASSERT_TRUE(before.is_ok()) << before.err;
  EXPECT_TRUE((*before.ok)["localVersion"].is_null());

  auto plan = s.call("check_updates", Json{{"mode", "quick"}});
  ASSERT_TRUE(plan.is_ok()) << plan.err;
  EXPECT_EQ((*plan.ok)["upToDate"], true);
  EXPECT_EQ((*plan.ok)["localVersion"], "");
  EXPECT_EQ((*s.call("bootstrap").ok)["localVersion"], "1.4.2");
  EXPECT_EQ((*s.call("peek_update").ok)["releaseChanged"], false);
  auto again = s.call("check_updates", Json{{"mode", "quick"}});
  ASSERT_TRUE(again.is_ok()) << again.err;
  EXPECT_EQ((*again.ok)["localVersion"], "1.4.2");

  fs::path other = w.sandbox.root() / "Other";
  fs::create_directories(other);
  ASSERT_TRUE(s.call("set_game_dir", Json{{"dir", other.string()}}).is_ok());
  EXPECT_TRUE((*s.call("bootstrap").ok)["localVersion"].is_null());
  EXPECT_EQ((*s.call("peek_update").ok)["releaseChanged"], true);
}

// A second check while one runs is refused and does not disturb the first.
TEST(UpdateCheckStdio, ASecondCheckWhileOneRunsIsBusy) {
  CheckWorld w;
  fixture::Fault slow;
  slow.delay = std::chrono::milliseconds(1500);
  slow.times = 1;
  w.server.set_fault("/manifest.json", slow);
  auto s = w.start();
  int first = s.send("check_updates", Json{{"mode", "quick"}});
  // The first check holds the guard before it asks for the manifest.
  ASSERT_TRUE(poll_until([&] { return w.server.requests_of("/manifest.json") == 1; }));
  EXPECT_EQ(s.call("check_updates", Json{{"mode", "quick"}}).err, "err.busy");
  auto plan = s.wait(first);
  ASSERT_TRUE(plan.is_ok()) << plan.err;
  EXPECT_EQ((*plan.ok)["version"], "1.4.2");
  EXPECT_EQ(w.server.requests_of("/manifest.json"), 1u);
}

// While a check runs, the game folder, the data folder and the cache stay as they are, so the
// plan it stores is the plan of the folder it checked.
TEST(UpdateCheckStdio, FolderAndCacheChangesWaitForARunningCheck) {
  CheckWorld w;
  fixture::Fault slow;
  slow.delay = std::chrono::milliseconds(1500);
  slow.times = 1;
  w.server.set_fault("/manifest.json", slow);
  fs::path other = w.sandbox.root() / "Other";
  auto s = w.start();
  int first = s.send("check_updates", Json{{"mode", "normal"}});
  ASSERT_TRUE(poll_until([&] { return w.server.requests_of("/manifest.json") == 1; }));
  EXPECT_EQ(s.call("set_game_dir", Json{{"dir", other.string()}}).err, "err.busy");
  EXPECT_EQ(s.call("clear_cache").err, "err.busy");
  EXPECT_EQ(s.call("finish_install", Json{{"startMenu", false}}).err, "err.busy");
  auto plan = s.wait(first);
  ASSERT_TRUE(plan.is_ok()) << plan.err;
  EXPECT_FALSE(fs::exists(other));
  auto boot = s.call("bootstrap");
  ASSERT_TRUE(boot.is_ok());
  EXPECT_EQ((*boot.ok)["paths"]["gameDir"], w.game.string());
  ASSERT_TRUE(s.call("clear_cache").is_ok());
}

// Cancelling while a file is being hashed ends the check at once; the guard is free again.
TEST(UpdateCheckStdio, CancelDuringTheScanEndsTheCheck) {
  CheckWorld w;
  // A sparse file of 256 GiB, of the size the release claims: hashing it would take minutes.
  constexpr std::uint64_t kHuge = 256ull << 30;
  edit_signed_manifest(w.out, w.key, [&](Json& manifest) {
    for (Json& entry : manifest["files"]) {
      if (entry["path"] == "tidal/data/a.pck") entry["size"] = kHuge;
    }
  });
  make_sparse_file(w.game / "tidal/data/a.pck", kHuge);
  auto s = w.start();
  int check = s.send("check_updates", Json{{"mode", "normal"}});
  ASSERT_TRUE(poll_until([&] {
    for (const Json& p : progress_events(s)) {
      if (p["phase"] == "scan" && p["file"] == "tidal/data/a.pck") return true;
    }
    return false;
  }));
  EXPECT_TRUE(s.call("cancel_update").is_ok());
  EXPECT_EQ(s.wait(check, 20s).err, "err.cancelled");
  EXPECT_EQ(progress_events(s).back()["phase"], "cancelled");
  EXPECT_TRUE(named_events(s, "update:plan").empty());

  auto next = s.call("check_updates", Json{{"mode", "quick"}});
  EXPECT_TRUE(next.is_ok()) << next.err;
}

// A server that answers nothing useful (silence, a head one byte at a time, interim answers for
// ever) holds no check past the stall limit: the check ends as a failed fetch and the guard is
// free again.
TEST(UpdateCheckStdio, AStalledManifestOrSignatureEndsTheCheckAtTheStallLimit) {
  struct Case {
    const char* name;
    const char* path;
    fixture::Fault fault;
    bool signature;  // the signature is what stalls: "err.noSignature" after its one retry
  };
  std::vector<Case> cases(4);
  cases[0] = {"silent manifest", "/manifest.json", {}, false};
  cases[0].fault.hang = true;
  cases[1] = {"manifest head one byte every 10 ms", "/manifest.json", {}, false};
  cases[1].fault.head_byte_every = std::chrono::milliseconds(10);
  cases[2] = {"100 Continue for ever", "/manifest.json", {}, false};
  cases[2].fault.interim_every = std::chrono::milliseconds(100);
  cases[3] = {"silent signature", "/manifest.json.sig", {}, true};
  cases[3].fault.hang = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckWorld w;
    w.sandbox.extra["TARVEL_DEV_STALL_LIMIT_MS"] = "500";
    w.server.set_fault(c.path, c.fault);
    auto s = w.start();
    auto check = s.call("check_updates", Json{{"mode", "quick"}}, 15s);
    EXPECT_EQ(check.err, c.signature ? "err.noSignature" : "err.connect|" + w.manifest_url);
    w.server.clear_faults();
    auto next = s.call("check_updates", Json{{"mode", "quick"}}, 15s);
    EXPECT_TRUE(next.is_ok()) << next.err;
  }
}

// cancel_update reaches a check that waits for the manifest, its signature or the pause between
// two signature checks, within moments and long before any stall limit.
TEST(UpdateCheckStdio, CancelReachesACheckThatWaitsForTheServer) {
  CheckWorld w;
  fixture::Fault silent;
  silent.hang = true;
  w.server.set_fault("/manifest.json", silent);
  auto s = w.start();
  int check = s.send("check_updates", Json{{"mode", "quick"}});
  ASSERT_TRUE(poll_until([&] { return w.server.requests_of("/manifest.json") == 1; }));
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(s.call("cancel_update").is_ok());
  EXPECT_EQ(s.wait(check, 20s).err, "err.cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(named_events(s, "update:plan").empty());

  w.server.clear_faults();
  auto next = s.call("check_updates", Json{{"mode", "quick"}});
  EXPECT_TRUE(next.is_ok()) << next.err;
}

}  // namespace
}  // namespace tl::test
