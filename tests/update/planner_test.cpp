#include "update/planner.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <set>

#include "platform/game_folder.hpp"
#include "support/file_times.hpp"
#include "support/fixture_host.hpp"
#include "support/links.hpp"
#include "update/manifest_rules.hpp"
#include "update_fixture.hpp"

namespace tl::update {
namespace {

using test::entry_for;
using test::TempDir;
using test::write_text;

constexpr std::uint64_t MiB = 1024 * 1024;

class Planning : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(game);
    settings.protect = {"launcher/**", "**/*.ghdl", "tidal/userdata/**"};
    settings.hash_jobs = 3;
    manifest.version = "1.4.2";
  }

  // Lists the file in the manifest and, unless `on_disk` is empty, writes `on_disk` there.
  FileEntry& add(const std::string& path, const std::string& content,
                 std::optional<std::string> on_disk = std::nullopt, std::uint64_t chunk = 0) {
    manifest.files.push_back(entry_for(path, content, chunk));
    if (on_disk) write_text(game / path, *on_disk);
    return manifest.files.back();
  }
  FileEntry& add_installed(const std::string& path, const std::string& content) {
    return add(path, content, content);
  }

  Result<UpdatePlan> plan(CheckMode mode) {
    hashed.clear();
    ProgressReporter progress(log.sink());
    auto checked = std::make_shared<const Manifest>(manifest);
    // As a check loads it: from its file, sharing the manifest of the check.
    const bool dirty = cache.dirty;
    write_text(tmp.path() / "filecache.json", cache_to_json(cache));
    cache = load_cache(tmp.path() / "filecache.json", checked);
    cache.dirty = dirty;
    PlanRequest req{checked,
                    game,
                    settings,
                    mode,
                    "1.2.17",
                    [this](const fs::path& p) {
                      {
                        std::lock_guard lock(hashed_mutex);
                        hashed.insert(fs::relative(p, game).generic_string());
                      }
                      if (before_hash) before_hash(p);
                    },
                    {},
                    walk};
    auto result = plan_update(req, cache, progress, cancel);
    last_totals = progress.snapshot();
    last_counted = progress.bytes_counter().load();
    return result;
  }

  static std::vector<std::string> downloads(const UpdatePlan& plan) {
    std::vector<std::string> out;
    for (const DownloadItem& item : plan.downloads) out.push_back(item.entry->path.str());
    return out;
  }

  TempDir tmp;
  fs::path game = tmp.path() / "game";
  Manifest manifest;
  Cache cache;
  PlanSettings settings;
  std::atomic<bool> cancel{false};
  test::EventLog log;
  std::mutex hashed_mutex;  // guards hashed
  std::set<std::string> hashed;
  std::function<void(const fs::path&)> before_hash;
  std::function<WalkedFiles()> walk;  // empty: the planner walks the game folder itself
  Json last_totals;
  std::uint64_t last_counted = 0;  // the bytes the check counted as done, before any display cap
};

// Files to read are hashed a batch of jobs at a time (a few thousand): every outcome still lands
// in scan order, at the edges of the batches too, and every matching file enters the cache.
TEST_F(Planning, ManyFilesToHashAreDecidedBatchByBatchInOrder) {
  constexpr int kFiles = 4096 * 2 + 10;
  std::vector<std::string> expected;
  for (int i = 0; i < kFiles; ++i) {
    std::string path = "d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".pck";
    std::string content = "c" + std::to_string(i);
    const bool differs = i == 0 || i == 4095 || i == 4096 || i == kFiles - 1;
    add(path, content, differs ? "x" + content.substr(1) : content);  // same size either way
    if (differs) expected.push_back(path);
  }
  auto p = plan(CheckMode::kFull);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(downloads(*p), expected);
  EXPECT_EQ(hashed.size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(cache.files.size(), kFiles - expected.size());
  EXPECT_TRUE(cache.files.contains("d4/f4097.pck"));
  EXPECT_FALSE(cache.files.contains("d4/f4096.pck"));
}

TEST_F(Planning, FreshFolderDownloadsEverything) {
  std::uint64_t bytes = 0;
  for (int i = 0; i < 14; ++i) {
    std::string content(100 + i, 'x');
    add("tidal/f" + std::to_string(i) + ".pck", content);
    bytes += content.size();
  }
  auto p = plan(CheckMode::kNormal);
  ASSERT_TRUE(p) << p.error();
  const Json& s = p->summary;
  EXPECT_FALSE(s["upToDate"]);
  EXPECT_TRUE(s["releasePending"]);
  EXPECT_EQ(s["files"], 14);
  EXPECT_EQ(s["bytes"], bytes);
  EXPECT_EQ(s["bytesHuman"], "1.5 KB");
  ASSERT_EQ(s["sample"].size(), 12u);
  EXPECT_EQ(s["sample"][0], "tidal/f0.pck");
  EXPECT_EQ(s["sample"][11], "tidal/f11.pck");
  EXPECT_TRUE(hashed.empty());
  EXPECT_EQ(last_totals["filesTotal"], 14);
  EXPECT_EQ(last_totals["filesDone"], 14);
  EXPECT_EQ(last_totals["bytesDone"], bytes);
  EXPECT_EQ(cache.version, "");  // nothing installed yet
}

TEST_F(Planning, SummaryMembersAndLauncherOffer) {
  manifest.notes = "n";
  manifest.required = true;
  manifest.launcher = LauncherUpdate{"1.2.17", "u", "h", 1, "", false};
  auto p = plan(CheckMode::kQuick);
  ASSERT_TRUE(p);
  std::vector<std::string> keys;
  for (auto it = p->summary.begin(); it != p->summary.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"upToDate", "version", "localVersion", "files", "bytes",
                                            "bytesHuman", "delete", "notes", "required", "launcher",
                                            "sample", "releasePending", "overlayFiles"}));
  EXPECT_TRUE(p->summary["launcher"].is_null());  // our own version is no offer
  EXPECT_TRUE(p->summary["upToDate"]);
  EXPECT_EQ(cache.version, "1.4.2");

  manifest.launcher->version = "1.2.18";
  cache.version = "1.4.1";
  p = plan(CheckMode::kQuick);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->summary["localVersion"], "1.4.1");
  EXPECT_EQ(p->summary["launcher"]["version"], "1.2.18");
  EXPECT_EQ(p->summary["launcher"].begin().key(), "version");
}

TEST_F(Planning, QuickReadsNoFileWhoseSizeIsRight) {
  // Right sizes, wrong contents, no cache: only reading could tell.
  add("tidal/a.pck", "aaaa", "AAAA");
  add("tidal/b.pck", "bbbbbbbb", "BBBBBBBB");
  auto quick = plan(CheckMode::kQuick);
  ASSERT_TRUE(quick);
  EXPECT_TRUE(quick->summary["upToDate"]);
  EXPECT_TRUE(hashed.empty());
  EXPECT_EQ(cache.version, "1.4.2");
  EXPECT_TRUE(cache.files.empty());  // nothing was verified

  auto normal = plan(CheckMode::kNormal);
  ASSERT_TRUE(normal);
  EXPECT_EQ(downloads(*normal), (std::vector<std::string>{"tidal/a.pck", "tidal/b.pck"}));
  EXPECT_EQ(hashed.size(), 2u);
}

TEST_F(Planning, CacheIsTrustedUntilSizeOrTimeChanges) {
  add_installed("tidal/a.pck", "alpha");
  add_installed("tidal/b.pck", "beta");
  ASSERT_TRUE(plan(CheckMode::kNormal));
  EXPECT_EQ(hashed.size(), 2u);
  ASSERT_EQ(cache.files.size(), 2u);
  EXPECT_EQ(cache.version, "1.4.2");

  ASSERT_TRUE(plan(CheckMode::kNormal));
  EXPECT_TRUE(hashed.empty());  // all trusted

  // One byte changed in place, size and time kept: only "full" finds it.
  fs::path a = game / "tidal/a.pck";
  auto when = tl::test::write_time(a);
  write_text(a, "alphA");
  tl::test::set_write_time(a, when);
  EXPECT_TRUE(plan(CheckMode::kQuick)->summary["upToDate"]);
  EXPECT_TRUE(plan(CheckMode::kNormal)->summary["upToDate"]);
  auto full = plan(CheckMode::kFull);
  ASSERT_TRUE(full);
  EXPECT_EQ(downloads(*full), std::vector<std::string>{"tidal/a.pck"});
  EXPECT_EQ(hashed.size(), 2u);  // full hashes everything
  EXPECT_EQ(cache.files.count("tidal/a.pck"), 0u);

  // Touched, same content: quick accepts it by size and keeps the stale entry, normal rehashes
  // it and refreshes the entry.
  fs::path b = game / "tidal/b.pck";
  auto old_entry = cache.files.at("tidal/b.pck");
  tl::test::set_write_time(b, when + std::chrono::seconds(5));
  EXPECT_TRUE(plan(CheckMode::kQuick)->summary["upToDate"]);  // quick trusts right sizes
  EXPECT_EQ(hashed.count("tidal/b.pck"), 0u);
  EXPECT_EQ(cache.files.at("tidal/b.pck").mtime, old_entry.mtime);
  ASSERT_TRUE(plan(CheckMode::kNormal));
  EXPECT_EQ(hashed.count("tidal/b.pck"), 1u);
  EXPECT_NE(cache.files.at("tidal/b.pck").mtime, old_entry.mtime);
}

TEST_F(Planning, ChangedMissingOptionalAndGzipEntries) {
  add_installed("tidal/same.pck", "same");
  add("tidal/changed.pck", "new content", "old content");
  add("tidal/missing.pck", "m");
  FileEntry& gz = add("tidal/packed.pck", "packed!", "PACKED!");
  gz.transfer.edit().enc = "gzip";
  gz.transfer.edit().enc_size = 3;
  gz.transfer.edit().enc_sha256 = test::digest_of("xyz");
  add("tidal/opt-differs.cfg", "default", "players own").optional = true;
  add("tidal/opt-missing.cfg", "default").optional = true;
  cache_put(cache, "tidal/opt-differs.cfg", CacheEntry{1, 1, test::digest_of("z"), {}, 0});

  auto p = plan(CheckMode::kNormal);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(downloads(*p), (std::vector<std::string>{"tidal/changed.pck", "tidal/missing.pck",
                                                     "tidal/packed.pck", "tidal/opt-missing.cfg"}));
  EXPECT_EQ(p->downloads[2].download_size, 3u);  // encSize of the gzip copy
  EXPECT_EQ(p->downloads[0].download_size, 11u);
  EXPECT_TRUE(p->downloads[0].ranges.empty());
  EXPECT_EQ(p->summary["bytes"], 11 + 1 + 3 + 7);
  EXPECT_EQ(cache.files.count("tidal/opt-differs.cfg"), 0u);  // no entry for a kept local copy
  EXPECT_EQ(cache.files.count("tidal/same.pck"), 1u);
  EXPECT_EQ(cache.version, "");
}

TEST_F(Planning, LargeFilesArePatchedByRanges) {
  std::string content(9 * MiB, 'a');
  std::string local = content;
  local[2 * MiB + 5] = 'b';
  add("tidal/big.pck", content, local, 1 * MiB);
  auto p = plan(CheckMode::kNormal);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->downloads.size(), 1u);
  EXPECT_EQ(p->downloads[0].ranges, (std::vector<ByteRange>{{2 * MiB, 3 * MiB - 1}}));
  EXPECT_EQ(p->downloads[0].download_size, 1 * MiB);

  // A newer release changes chunk 7 of a file whose cache entry is current: the cached chunk
  // hashes plan the ranges without reading the file.
  write_text(game / "tidal/big.pck", content);
  ASSERT_TRUE(plan(CheckMode::kNormal)->summary["upToDate"]);
  std::string next = content;
  next[7 * MiB] = 'c';
  manifest.files[0] = entry_for("tidal/big.pck", next, 1 * MiB);
  auto again = plan(CheckMode::kNormal);
  ASSERT_TRUE(again);
  EXPECT_TRUE(hashed.empty());
  ASSERT_EQ(again->downloads.size(), 1u);
  EXPECT_EQ(again->downloads[0].ranges, (std::vector<ByteRange>{{7 * MiB, 8 * MiB - 1}}));

  // Partial updates switched off: whole file, chunk hashes not even computed.
  settings.partial_files = false;
  cache = Cache{};
  auto off = plan(CheckMode::kNormal);
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->downloads[0].ranges.empty());
}

// A file of the listed size whose entry lists every chunk digest is checked by its chunks, in
// ranges shared among the hashing threads: the joined chunk hashes must come back in file order
// and decide exactly as the whole-file digest would.
TEST_F(Planning, ChunkListedFilesAreCheckedInRangesAsAWholeFileHashWould) {
  std::string content(21 * MiB + 5, '\0');
  for (std::size_t i = 0; i < content.size(); i += 4096) content[i] = static_cast<char>(i / 4096);
  struct Case {
    const char* name;
    std::size_t flip;  // byte changed on disk, npos: none
    bool partial;
    std::vector<ByteRange> ranges;  // of the download; none expected when the file is verified
  } cases[] = {
      {"identical", std::string::npos, true, {}},
      {"chunk in the second range", 9 * MiB + 7, true, {{9 * MiB, 10 * MiB - 1}}},
      {"short last chunk", 21 * MiB + 2, true, {{21 * MiB, 21 * MiB + 4}}},
      {"identical, partial updates off", std::string::npos, false, {}},
  };
  add("tidal/big.pck", content, content, 1 * MiB);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string local = content;
    if (c.flip != std::string::npos) local[c.flip] ^= 0x55;
    write_text(game / "tidal/big.pck", local);
    settings.partial_files = c.partial;
    cache = Cache{};
    auto p = plan(CheckMode::kFull);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(last_counted, content.size());
    if (c.flip == std::string::npos) {
      EXPECT_TRUE(p->summary["upToDate"]);
      const CacheEntry& e = cache.files.at("tidal/big.pck");
      EXPECT_TRUE(same_digest(e.sha256, manifest.files[0].sha256));
      EXPECT_EQ(e.chunks.size(), c.partial ? 22u : 0u);
      EXPECT_EQ(e.chunk, c.partial ? 1 * MiB : 0);
    } else {
      ASSERT_EQ(p->downloads.size(), 1u);
      EXPECT_EQ(p->downloads[0].ranges, c.ranges);
      EXPECT_EQ(cache.files.count("tidal/big.pck"), 0u);
    }
  }

  // A file that grows after its size was read holds more than the listed chunks: not current.
  settings.partial_files = true;
  settings.hash_jobs = 1;  // jobs in scan order: the small file is read before the ranges
  write_text(game / "tidal/big.pck", content);
  manifest.files.insert(manifest.files.begin(), entry_for("tidal/a.pck", "a"));
  write_text(game / "tidal/a.pck", "a");
  before_hash = [this](const fs::path&) {
    std::ofstream(game / "tidal/big.pck", std::ios::app) << "more";
  };
  cache = Cache{};
  auto grown = plan(CheckMode::kFull);
  ASSERT_TRUE(grown) << grown.error();
  EXPECT_EQ(downloads(*grown), std::vector<std::string>{"tidal/big.pck"});
}

TEST_F(Planning, QuickHashesWrongSizedFilesOnlyWhenPatchable) {
  std::string content(9 * MiB, 'a');
  add("tidal/big.pck", content, content.substr(0, 8 * MiB), 1 * MiB);
  add("tidal/small.pck", "0123456789", "012");
  auto p = plan(CheckMode::kQuick);
  ASSERT_TRUE(p);
  EXPECT_EQ(hashed, (std::set<std::string>{"tidal/big.pck"}));
  ASSERT_EQ(p->downloads.size(), 2u);
  EXPECT_EQ(p->downloads[0].ranges, (std::vector<ByteRange>{{8 * MiB, 9 * MiB - 1}}));
  EXPECT_TRUE(p->downloads[1].ranges.empty());
}

TEST_F(Planning, ProgressCountsTheWorkItAnnounced) {
  std::string big(9 * MiB, 'a');
  add_installed("tidal/ok.pck", "fine");
  add("tidal/small.pck", "0123456789", std::string(3 * MiB, 's'));      // cannot hold those bytes
  add("tidal/big.pck", big, big.substr(0, 8 * MiB) + "tail", 1 * MiB);  // read for its chunks
  for (auto [mode, name] :
       {std::pair{CheckMode::kNormal, "normal"}, std::pair{CheckMode::kFull, "full"},
        std::pair{CheckMode::kQuick, "quick"}}) {
    SCOPED_TRACE(name);
    cache = Cache{};
    auto p = plan(mode);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(hashed.count("tidal/small.pck"), 0u);
    EXPECT_EQ(hashed.count("tidal/big.pck"), 1u);
    EXPECT_EQ(downloads(*p), (std::vector<std::string>{"tidal/small.pck", "tidal/big.pck"}));
    // Done is exactly the total once every file is decided.
    EXPECT_EQ(last_counted, last_totals["bytesTotal"].get<std::uint64_t>());
    EXPECT_EQ(last_totals["percent"], 100.0);
  }
}

TEST_F(Planning, SeedSyncAndProtection) {
  add("tidal/cfg/game.ini", "default", "players own");  // seed, exists: never checked
  add("tidal/cfg/new.ini", "default");                  // seed, missing: installed
  add("launcher/tarvel-launcher", "new", "old");        // protected
  add("./launcher/other", "new", "old");                // protected in any spelling
  add("tidal/userdata/keep.dat", "server", "client");   // protected but synced
  manifest.seed = {"tidal/cfg/*.ini"};
  manifest.sync = {"tidal/userdata/keep.dat"};
  auto p = plan(CheckMode::kNormal);
  ASSERT_TRUE(p);
  EXPECT_EQ(downloads(*p),
            (std::vector<std::string>{"tidal/cfg/new.ini", "tidal/userdata/keep.dat"}));
  EXPECT_EQ(hashed, (std::set<std::string>{"tidal/userdata/keep.dat"}));
  EXPECT_TRUE(p->deletes.empty());  // the installed seed file is known, the rest protected
}

TEST_F(Planning, DeleteListAndPruning) {
  add_installed("tidal/data.pck", "d");
  add_installed("./tidal//spelled.pck", "s");  // known under its canonical name
  write_text(game / "tidal/extra.dll", "stray");
  write_text(game / "tidal/old.pck", "listed and stray");
  write_text(game / "tidal/userdata/settings.ini", "mine");
  write_text(game / "tidal/partial.pck.ghdl", "half");
  write_text(game / "tidal/surfaces/iconset/1_2.dds", "icon");
  write_text(game / "launcher/tarvel-launcher", "me");
  fs::create_directories(game / "tidal/emptydir");
  manifest.delete_paths = {"tidal/old.pck", "tidal/not-there.pck", "tidal/userdata/settings.ini",
                           "../outside.txt", "tidal\\..\\data.pck"};
  write_text(tmp.path() / "outside.txt", "never");

  auto p = plan(CheckMode::kNormal);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->deletes, (std::vector<std::string>{"tidal/old.pck", "tidal/extra.dll"}));
  EXPECT_EQ(p->summary["delete"], 2);
  EXPECT_TRUE(p->summary["releasePending"]);
  EXPECT_FALSE(p->summary["upToDate"]);
  EXPECT_EQ(cache.version, "");  // something is left to delete

  settings.prune_unknown = false;
  p = plan(CheckMode::kNormal);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->deletes, std::vector<std::string>{"tidal/old.pck"});
}

// The walk of the game folder reads the metadata of the files it meets; what it does not meet
// (a folder it does not enter, a spelling other than the canonical one) is still looked up where
// it is, so a second check trusts every file the first one hashed.
TEST_F(Planning, FilesTheWalkDoesNotMeetAreLookedUpWhereTheyAre) {
  add_installed("./tidal//spelled.pck", "s");
  add_installed("tidal/userdata/keep.dat", "synced");  // in a protected folder
  manifest.sync = {"tidal/userdata/keep.dat"};
  write_text(game / "tidal/real/x.pck", "x");
  tl::test::make_directory_link(game / "tidal/real", game / "tidal/inside");
  add("tidal/inside/x.pck", "x");
  add_installed("tidal/plain.pck", "p");

  auto first = plan(CheckMode::kNormal);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->downloads.empty());
  EXPECT_EQ(hashed.size(), 4u);
  auto second = plan(CheckMode::kNormal);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->downloads.empty());
  EXPECT_TRUE(hashed.empty());
  EXPECT_EQ(second->deletes, std::vector<std::string>{"tidal/real/x.pck"});
}

// A walk started before the manifest arrived enters folders only the manifest protects; what it
// met there is neither pruned nor used.
TEST_F(Planning, AWalkMadeBeforeTheManifestKeepsToTheManifestsProtection) {
  add_installed("tidal/data.pck", "d");
  write_text(game / "tidal/saves/slot1.sav", "mine");
  write_text(game / "tidal/saves/deep/slot2.sav", "mine");
  write_text(game / "tidal/extra.dll", "stray");
  manifest.protect = {"tidal/saves"};  // the folder itself: its files match no pattern
  walk = [this] { return walk_and_read(game, [](std::string_view) { return false; }, {}); };
  auto p = plan(CheckMode::kNormal);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->deletes, std::vector<std::string>{"tidal/extra.dll"});
  EXPECT_TRUE(p->downloads.empty());
}

TEST_F(Planning, DeleteListNeverHoldsWhatTheReleaseListsAndNamesStraysAsFound) {
  add_installed("tidal/data.pck", "d");
  add_installed("tidal/surfaces/iconset/4_4.dds", "icon");  // one overlay deleted it, a later
                                                            // one brought it back
  write_text(game / "tidal/folder/inner.txt", "stray");
  std::set<std::string> strays{"tidal/folder/inner.txt"};
#ifndef _WIN32  // Windows names hold neither a colon nor a backslash
  write_text(game / "tidal/odd:name.dll", "stray");
  write_text(game / "tidal\\back.dll", "stray");  // one name, holding a backslash
  strays.insert({"tidal/odd:name.dll", "tidal\\back.dll"});
#endif
  manifest.delete_paths = {"TIDAL/Data.pck", "tidal/surfaces/iconset/4_4.dds", "tidal/folder"};

  auto p = plan(CheckMode::kNormal);
  ASSERT_TRUE(p);
  EXPECT_EQ(std::set<std::string>(p->deletes.begin(), p->deletes.end()), strays);
}

TEST_F(Planning, SymbolicLinksLeadingOutAreNeverFollowed) {
  fs::path outside = tmp.path() / "outside";
  write_text(outside / "victim.pck", "precious");
  write_text(outside / "stray.dll", "precious");
  fs::create_directories(game / "tidal");
  tl::test::make_directory_link(outside, game / "tidal/linked");
  add("tidal/linked/victim.pck", "replacement");
  const bool file_links = tl::test::links_show_as_links();
  std::vector<std::string> expected;
  if (file_links) {
    tl::test::make_file_link(outside / "victim.pck", game / "tidal/file-link.pck");
    add("tidal/file-link.pck", "precious");
    expected.push_back("tidal/file-link.pck");
  }

  auto p = plan(CheckMode::kFull);
  ASSERT_TRUE(p);
  // Through the folder link: never touched. The link itself in the file's place: missing (an
  // update replaces the link, not what it points at).
  EXPECT_EQ(downloads(*p), expected);
  EXPECT_TRUE(hashed.empty());
  EXPECT_TRUE(p->deletes.empty());  // links are neither walked through nor pruned
  EXPECT_EQ(test::read_text(outside / "victim.pck"), "precious");
  if (!file_links) GTEST_SKIP() << "the link to a file: " << tl::test::kWineLinks;
}

TEST_F(Planning, OverlayEntriesAreForcedWhenTheOverlaysChanged) {
  add_installed("tidal/data.pck", "d");
  add_installed("tidal/surfaces/iconset/1_1.dds", "icon").overlay = true;
  manifest.overlay_stamp = "guild.json:1";
  ASSERT_TRUE(plan(CheckMode::kNormal)->summary["upToDate"]);
  EXPECT_EQ(cache.overlay, "guild.json:1");

  manifest.overlay_stamp = "guild.json:2";
  ASSERT_TRUE(plan(CheckMode::kNormal)->summary["upToDate"]);
  EXPECT_EQ(hashed, (std::set<std::string>{"tidal/surfaces/iconset/1_1.dds"}));

  manifest.overlay_stamp = "guild.json:3";
  manifest.files[1] = entry_for("tidal/surfaces/iconset/1_1.dds", "new icon");
  manifest.files[1].overlay = true;
  auto p = plan(CheckMode::kQuick);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->summary["overlayFiles"], 1);
  EXPECT_FALSE(p->summary["releasePending"]);
  EXPECT_EQ(cache.overlay, "guild.json:2");  // not installed yet
}

TEST_F(Planning, HashFailureMeansMissingAndResultsKeepScanOrder) {
  for (int i = 0; i < 20; ++i) {
    std::string name = "tidal/f" + std::to_string(100 + i) + ".pck";
    std::string content(1000 + i, static_cast<char>('a' + i));
    add(name, content, i % 3 == 0 ? content + "!" : content);
  }
  before_hash = [](const fs::path& p) {
    if (p.filename() == "f107.pck") fs::remove(p);  // vanishes before it is read
  };
  auto p = plan(CheckMode::kFull);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(downloads(*p),
            (std::vector<std::string>{"tidal/f100.pck", "tidal/f103.pck", "tidal/f106.pck",
                                      "tidal/f107.pck", "tidal/f109.pck", "tidal/f112.pck",
                                      "tidal/f115.pck", "tidal/f118.pck"}));
  EXPECT_EQ(cache.files.size(), 12u);
}

TEST_F(Planning, CancelledCheckEndsWithoutAPlan) {
  add_installed("tidal/a.pck", "a");
  cancel = true;
  auto p = plan(CheckMode::kNormal);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "err.cancelled");

  cancel = false;
  for (int i = 0; i < 6; ++i) add_installed("tidal/h" + std::to_string(i), "h");
  before_hash = [this](const fs::path&) { cancel = true; };
  p = plan(CheckMode::kFull);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "err.cancelled");
  EXPECT_LE(hashed.size(), 3u);  // jobs that had not started stop at their permit
}

// Whatever sizes a manifest claims, no total wraps round to a small number.
TEST_F(Planning, TotalsOfHugeSizesSaturateInsteadOfWrapping) {
  for (const char* path : {"tidal/a.pck", "tidal/b.pck"}) add(path, "x").size = 1ull << 63;
  auto p = plan(CheckMode::kNormal);
  ASSERT_TRUE(p) << p.error();
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(p->summary["files"], 2);
  EXPECT_EQ(p->summary["bytes"], kMax);
  EXPECT_EQ(p->summary["bytesHuman"], "16777216.0 TB");
  EXPECT_EQ(last_totals["bytesTotal"], kMax);
}

// A path the system cannot take whole could be written folder by folder, but no check could look
// at it again: it is refused, the same way on every check, installed or not.
TEST_F(Planning, PathsBeyondTheSystemLimitsAreRefusedOnEveryCheck) {
  if (tl::test::running_under_wine()) {
    GTEST_SKIP() << "wine names every file by its Linux path, which Linux limits to 4096 bytes";
  }
  std::string deep;  // 30 folders: about 6,000 characters
  for (char c = 'a'; c < 'a' + 30; ++c) deep += std::string(200, c) + "/";
  const std::string long_path = deep + "x.pck";
  const std::string long_name = "tidal/" + std::string(300, 'n') + ".pck";
  // Fits the name limit, but not with the download's temporary suffix.
  const std::string tight_name = "tidal/" + std::string(251, 't');
  add(long_path, "deep");
  add(long_name, "long");
  add(tight_name, "tight");
  add("tidal/ok.pck", "ok");
  // Put the deep one in place the only way it can be, folder by folder.
  auto opened = platform::GameFolder::open(game);
  ASSERT_TRUE(opened);
  platform::GameFolder folder = std::move(*opened);
  ASSERT_FALSE(folder.make_folders(deep.substr(0, deep.size() - 1)));
  auto created = folder.open_file(long_path, platform::FileOpen::kCreate);
  ASSERT_TRUE(created) << created.error().message();
  platform::GameFile file = std::move(*created);
  ASSERT_FALSE(file.write_at(0, "deep", 4));
  ASSERT_FALSE(file.close());

  for (int check = 0; check < 2; ++check) {
    auto p = plan(CheckMode::kNormal);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(downloads(*p), std::vector<std::string>{"tidal/ok.pck"}) << "check " << check;
  }
}

}  // namespace
}  // namespace tl::update
