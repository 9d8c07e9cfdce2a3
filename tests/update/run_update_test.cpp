// The update run: plan taken once, refusals before any transfer, downloads, deletions, the
// version records, the events, and how a failure or a cancel ends it.

#include <gtest/gtest.h>

#include <thread>

#include "base/files.hpp"
#include "platform/files.hpp"
#include "run_world.hpp"
#include "support/links.hpp"

namespace tl::update::test {
namespace {

TEST(UpdateRun, InstallsDeletesRecordsTheVersionAndReports) {
  RunWorld w;
  w.add("tidal/a.pck", sample_bytes(40000, 1));
  w.add("tidal/data/b.pck", sample_bytes(30000, 2));
  w.add("c.txt", "ccc");
  w.manifest->dirs = {"tidal/screenshots", "../escape"};
  write_text(w.game / "tidal/old.dll", "old");
  fs::path outside = w.dir.path() / "outside";
  write_text(outside / "victim.dll", "keep");
  // Deleting linked/victim.dll would follow this link and remove a file outside the game folder.
  tl::test::make_directory_link(outside, w.game / "linked");
  w.save_cache_with([](Cache& c) {
    cache_put(c, "tidal/old.dll", CacheEntry{3, 1, {}, {}, 0});
    cache_put(c, "c.txt", CacheEntry{3, 1, {}, {}, 0});  // stale: removed before downloads
    cache_set_version(c, "1.0.0");
  });
  // Only one of the three counts as deleted: the second lies behind the link and the third does
  // not exist. Neither makes the run fail.
  w.plan({"tidal/a.pck", "tidal/data/b.pck", "c.txt"},
         {"tidal/old.dll", "linked/victim.dll", "tidal/missing.dll"});

  auto result = w.run();
  ASSERT_TRUE(result) << result.error();
  std::vector<std::string> keys;
  for (auto it = result->begin(); it != result->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"updated", "deleted", "bytes", "version", "elapsedMs"}));
  EXPECT_EQ((*result)["updated"], 3u);
  EXPECT_EQ((*result)["deleted"], 1u);
  // 40000 + 30000 + 3 bytes.
  EXPECT_EQ((*result)["bytes"], 70003u);
  EXPECT_EQ((*result)["version"], "2.0.0");

  EXPECT_EQ(read_text(w.game / "c.txt"), "ccc");
  EXPECT_TRUE(fs::is_directory(w.game / "tidal/screenshots"));
  EXPECT_FALSE(fs::exists(w.game / "tidal/old.dll"));
  EXPECT_EQ(read_text(outside / "victim.dll"), "keep");

  Cache cache = w.saved_cache();
  EXPECT_EQ(cache.version, "2.0.0");
  EXPECT_EQ(cache.overlay, "guild:3");
  EXPECT_FALSE(cache.files.contains("tidal/old.dll"));
  // The size and time in the cache must be those of the installed file on disk, and for c.txt they
  // replace the stale entry saved above.
  for (const char* path : {"tidal/a.pck", "tidal/data/b.pck", "c.txt"}) {
    ASSERT_TRUE(cache.files.contains(path)) << path;
    auto meta = platform::node_status(w.game / path);
    EXPECT_EQ(cache.files.at(path).size, meta.size);
    EXPECT_EQ(cache.files.at(path).mtime, static_cast<std::uint64_t>(meta.mtime_ms));
  }

  std::string record = read_text(version_record_path(w.data));
  auto json = parse_json(record);
  ASSERT_TRUE(json);
  keys.clear();
  for (auto it = json->begin(); it != json->end(); ++it) keys.push_back(it.key());
  // The fields of this record are in alphabetical order, unlike those of the result above.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"appliedAt", "files", "generated", "updated", "version"}));
  EXPECT_EQ((*json)["files"], 3u);
  EXPECT_EQ((*json)["updated"], 3u);
  EXPECT_EQ((*json)["generated"], "2026-12-01T10:00:00Z");
  EXPECT_NEAR((*json)["appliedAt"].get<double>(), static_cast<double>(unix_now()), 5);
  EXPECT_NE(record.find("\n  \"appliedAt\""), std::string::npos);  // two-space indent
  // No temporary file may stay beside the finished record.
  EXPECT_FALSE(fs::exists(version_record_path(w.data).string() + ".tmp"));

  EXPECT_EQ(w.phases(), (std::vector<std::string>{"download", "apply", "done"}));
  Json last = w.events.named("update:progress").back();
  EXPECT_EQ(last["filesDone"], 3u);
  EXPECT_EQ(last["bytesDone"], 70003u);
  EXPECT_EQ(last["percent"], 100.0);
  auto all = w.events.all();
  ASSERT_EQ(all.back().first, "update:done");
  // The done event comes after the last progress event and carries the same object that the caller
  // gets.
  EXPECT_EQ(all.back().second, *result);

  // The plan was used up.
  EXPECT_EQ(w.run().error(), "err.checkFirst");
}

// On Linux a backslash is an ordinary character in a name. Were it turned into a folder separator,
// the stray "tidal\data.pck" would lead to the game's own tidal/data.pck, and that would be
// deleted instead.
TEST(UpdateRun, DeletesEachFileUnderTheNameTheCheckFound) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: names with \":\" or \"\\\" cannot exist on Windows, where \"\\\" "
                  "separates folders";
#endif
  RunWorld w;
  write_text(w.game / "tidal/data.pck", "the game's own");
  write_text(w.game / "tidal/userdata/settings.ini", "the player's");
  // Names a Linux file system allows: ":" and "\" are part of the name.
  for (const char* stray :
       {"tidal/odd:name.dll", "tidal\\data.pck", "tidal\\userdata\\settings.ini"}) {
    write_text(w.game / stray, "stray");
  }
  // No downloads, yet the plan is not empty: deletions alone are enough for a run.
  w.plan({}, {"tidal/odd:name.dll", "tidal\\data.pck", "tidal\\userdata\\settings.ini"});
  auto result = w.run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["deleted"], 3u);
  for (const char* stray :
       {"tidal/odd:name.dll", "tidal\\data.pck", "tidal\\userdata\\settings.ini"}) {
    EXPECT_FALSE(fs::exists(w.game / stray)) << stray;
  }
  EXPECT_EQ(read_text(w.game / "tidal/data.pck"), "the game's own");
  EXPECT_EQ(read_text(w.game / "tidal/userdata/settings.ini"), "the player's");
}

// Each refusal is followed by a run that answers err.checkFirst, or by a newly stored plan. The
// server, the event log and the version record must stay untouched through all of them.
TEST(UpdateRun, RefusalsBeforeAnyTransferUseUpThePlan) {
  RunWorld w;
  EXPECT_EQ(w.run().error(), "err.checkFirst");

  w.add("big.pck", "x");
  UpdatePlan big;
  big.game_dir = w.game;
  big.manifest = w.manifest;
  // The plan is put together by hand so that it claims 1 GiB for a file of one byte; 1073741824
  // bytes is shown as 1.0 GB and the 524288000 free ones as 500.0 MB.
  big.downloads.push_back(DownloadItem{&w.manifest->files[0], {}, 1073741824});
  store_plan(w.state, big);
  w.services.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(524288000); };
  EXPECT_EQ(w.run().error(), "err.noSpace|1.0 GB|500.0 MB");
  EXPECT_EQ(w.run().error(), "err.checkFirst");

  // Two files of 2^63 bytes need more than any disk has; their total must not wrap to 0.
  UpdatePlan huge;
  huge.game_dir = w.game;
  huge.manifest = w.manifest;
  for (int i = 0; i < 2; ++i) {
    huge.downloads.push_back(DownloadItem{&w.manifest->files[0], {}, 1ull << 63});
  }
  store_plan(w.state, huge);
  // 2^64 bytes divided by the 2^40 of a TB is 2^24 = 16777216. The free space is still the 500 MB
  // set above.
  EXPECT_EQ(w.run().error(), "err.noSpace|16777216.0 TB|500.0 MB");

  w.plan({"big.pck"});
  // The one-byte file fits into the free space still set from before, so this refusal comes from
  // the check for running clients.
  w.services.refuse_running_clients = [] { return Status(key_error("err.gameRunning")); };
  EXPECT_EQ(w.run().error(), "err.gameRunning");
  EXPECT_EQ(w.run().error(), "err.checkFirst");

  EXPECT_TRUE(w.server.requests().empty());
  EXPECT_TRUE(w.events.all().empty());
  EXPECT_FALSE(fs::exists(version_record_path(w.data)));
}

// A plan made for one game folder never runs in another: its prune list would delete the
// other folder's files. The plan is used up; a new check is needed.
TEST(UpdateRun, APlanRunsOnlyInTheFolderItWasMadeFor) {
  RunWorld w;
  w.add("c.txt", "ccc");
  w.plan({"c.txt"}, {"tidal/only-in-a.dll"});
  fs::path other = w.dir.path() / "Other";
  // The same path as in the plan's delete list, so a run in the wrong folder would show as a lost
  // file.
  write_text(other / "tidal/only-in-a.dll", "belongs to the other game");
  w.request.game_dir = other;
  EXPECT_EQ(w.run().error(), "err.checkFirst");
  EXPECT_EQ(read_text(other / "tidal/only-in-a.dll"), "belongs to the other game");
  EXPECT_FALSE(fs::exists(other / "c.txt"));
  EXPECT_TRUE(w.server.requests().empty());

  // Going back to the right folder does not revive the plan: the refused run has already used it
  // up.
  w.request.game_dir = w.game;
  EXPECT_EQ(w.run().error(), "err.checkFirst");

  // The same folder written another way is the same folder.
  w.plan({"c.txt"});
  w.request.game_dir = w.game / "tidal" / "..";
  auto same = w.run();
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(read_text(w.game / "c.txt"), "ccc");
}

TEST(UpdateRun, EmptyPlanAnswersAtOnceWithZeroCounts) {
  RunWorld w;
  w.add("tidal/a.pck", "release file");
  w.plan({});
  auto empty = w.run();
  ASSERT_TRUE(empty) << empty.error();
  // The whole text can be compared because elapsedMs is a fixed 0 here and not a measured time.
  EXPECT_EQ(dump_json(*empty),
            R"({"updated":0,"deleted":0,"bytes":0,"version":"2.0.0","elapsedMs":0})");

  // An overlay-only run of a plan without overlay files is empty too.
  w.plan({"tidal/a.pck"}, {"tidal/old.dll"});
  w.request.overlay_only = true;
  auto overlay = w.run();
  ASSERT_TRUE(overlay) << overlay.error();
  EXPECT_EQ((*overlay)["updated"], 0u);
  EXPECT_TRUE(w.events.all().empty());
  EXPECT_TRUE(w.server.requests().empty());
  // An empty run does not even write the cache.
  EXPECT_FALSE(fs::exists(cache_file_path(w.data / "cache")));
}

TEST(UpdateRun, OverlayOnlyInstallsOverlayFilesAndKeepsTheReleaseVersion) {
  RunWorld w;
  w.add("tidal/a.pck", "release file");
  // The last argument marks the file as part of the overlay.
  w.add("tidal/surfaces/iconset/1_2.dds", "icon", true);
  write_text(w.game / "tidal/old.dll", "old");
  w.save_cache_with([](Cache& c) { cache_set_version(c, "1.0.0"); });
  w.plan({"tidal/a.pck", "tidal/surfaces/iconset/1_2.dds"}, {"tidal/old.dll"});
  w.request.overlay_only = true;
  auto result = w.run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["updated"], 1u);
  EXPECT_EQ((*result)["deleted"], 0u);
  EXPECT_EQ((*result)["bytes"], 4u);
  EXPECT_EQ(read_text(w.game / "tidal/surfaces/iconset/1_2.dds"), "icon");
  EXPECT_FALSE(fs::exists(w.game / "tidal/a.pck"));
  EXPECT_TRUE(fs::exists(w.game / "tidal/old.dll"));
  EXPECT_FALSE(fs::exists(version_record_path(w.data)));
  Cache cache = w.saved_cache();
  // The release version stays at the old value while the overlay stamp moves on. Recording 2.0.0
  // here would claim a release whose files were not installed.
  EXPECT_EQ(cache.version, "1.0.0");
  EXPECT_EQ(cache.overlay, "guild:3");
}

// Both b.pck and d.pck get a 404. The error has to name b.pck, the first in the list, even though
// its answer is held back by 300 ms.
TEST(UpdateRun, FirstFailureInListOrderStopsTheOthersAndChangesNothingElse) {
  RunWorld w;
  w.add("a.pck", "first");
  w.add("b.pck", "second");
  w.add("c.pck", sample_bytes(400000, 3));
  w.add("d.pck", "fourth");
  fixture::Fault missing;
  missing.status = 404;
  w.server.set_fault("/files/d.pck", missing);
  missing.delay = std::chrono::milliseconds(300);  // c.pck is under way by then
  w.server.set_fault("/files/b.pck", missing);
  fixture::Fault slow;
  // 400000 bytes at this speed take 8 s, so ending within the 4 s checked below shows that the
  // transfer was stopped and not waited for.
  slow.bytes_per_second = 50000;
  w.server.set_fault("/files/c.pck", slow);
  write_text(w.game / "old.dll", "old");
  w.save_cache_with([](Cache& c) {
    // An old entry for a file that the run is about to replace. It has to be gone after the
    // failure, or the cache would describe a file that was never installed.
    cache_put(c, "c.pck", CacheEntry{3, 1, {}, {}, 0});
    cache_set_version(c, "1.0.0");
  });
  w.plan({"a.pck", "b.pck", "c.pck", "d.pck"}, {"old.dll"});

  auto start = std::chrono::steady_clock::now();
  auto result = w.run();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(result.error(), "err.file|b.pck");
  EXPECT_EQ(w.phases().back(), "error");
  EXPECT_TRUE(w.events.named("update:done").empty());
  EXPECT_EQ(read_text(w.game / "a.pck"), "first");
  EXPECT_FALSE(fs::exists(w.game / "c.pck"));
  EXPECT_TRUE(fs::exists(w.game / "c.pck.ghdl"));  // kept for the next run
  // Deletions wait until all downloads have succeeded, so a failed run leaves the old file in
  // place.
  EXPECT_EQ(read_text(w.game / "old.dll"), "old");
  EXPECT_FALSE(fs::exists(version_record_path(w.data)));
  // The cache vouches for the installed file only; the version is unchanged.
  Cache cache = w.saved_cache();
  EXPECT_EQ(cache.version, "1.0.0");
  EXPECT_TRUE(cache.files.contains("a.pck"));
  EXPECT_FALSE(cache.files.contains("b.pck"));
  EXPECT_FALSE(cache.files.contains("c.pck"));
}

// The first run is stopped in the middle of a.pck and leaves the partial file a.pck.ghdl; the
// second must carry on from its size instead of starting again.
TEST(UpdateRun, CancelStopsTheTasksAndTheNextRunResumes) {
  RunWorld w;
  std::string content = sample_bytes(300000, 4);
  w.add("a.pck", content);
  w.add("b.pck", "bbb");
  fixture::Fault slow;
  slow.bytes_per_second = 100000;
  w.server.set_fault("/files/a.pck", slow);
  write_text(w.game / "old.dll", "old");
  w.plan({"a.pck", "b.pck"}, {"old.dll"});
  std::thread canceller([&] {
    // At 100000 bytes per second the file needs about 3 s, so 700 ms falls well inside the
    // transfer.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    w.cancel = true;
  });
  auto result = w.run();
  // Joined before any check: the thread refers to w, and destroying a thread that was not joined
  // ends the program.
  canceller.join();
  EXPECT_EQ(result.error(), "err.cancelled");
  EXPECT_EQ(w.phases().back(), "cancelled");
  EXPECT_TRUE(fs::exists(w.game / "old.dll"));
  // Read before the second run, which turns the partial file into the finished one.
  auto kept = fs::file_size(w.game / "a.pck.ghdl");
  EXPECT_GT(kept, 0u);

  w.server.clear_faults();
  w.server.clear_requests();
  w.cancel = false;
  // The cancelled run used up its plan, so the next one needs a new plan.
  w.plan({"a.pck"});
  auto again = w.run();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_text(w.game / "a.pck"), content);
  auto requests = w.server.requests();
  std::string seen;
  for (const auto& r : requests) {
    seen += r.target + " Range: " + r.header("Range") + " (connection " +
            std::to_string(r.connection) + ")\n";
  }
  ASSERT_EQ(requests.size(), 1u) << seen;
  // Bytes 0 to kept - 1 are on disk, so the open range starts at kept. A single request also shows
  // that nothing was fetched twice.
  EXPECT_EQ(requests[0].header("Range"), "bytes=" + std::to_string(kept) + "-");
}

TEST(UpdateRun, SpeedLimitHoldsAcrossParallelDownloads) {
  RunWorld w;
  // Three files of 100 KiB, 300 KiB in all.
  for (const char* path : {"a.pck", "b.pck", "c.pck"}) w.add(path, sample_bytes(102400, 5));
  w.plan({"a.pck", "b.pck", "c.pck"});
  w.request.speed_limit = 100;  // 100 KiB/s shared: 100 KiB burst, then 200 KiB in about 2 s
  // All three may load at once, so a limit counted per download would show.
  w.request.concurrency = 3;
  auto result = w.run();
  ASSERT_TRUE(result) << result.error();
  double seconds = (*result)["elapsedMs"].get<double>() / 1000;
  // With a limit for each download, every file would fit into its own 100 KiB burst and the run
  // would end almost at once. The upper bound leaves room for a slow machine.
  EXPECT_GT(seconds, 1.6);
  EXPECT_LT(seconds, 3.5);
}

}  // namespace
}  // namespace tl::update::test
