#include "update/cache.hpp"

#include <gtest/gtest.h>

#include <map>

#include "update_fixture.hpp"

namespace tl::update {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

const std::string kA(64, 'a');
const std::string kB(64, 'b');

// Every entry as text, by path: equal for caches that hold the same values in any order.
std::map<std::string, std::string> entries_of(const Cache& c) {
  std::map<std::string, std::string> out;
  for (const auto& [path, e] : c.files) {
    std::string text = std::to_string(e.size) + " " + std::to_string(e.mtime) + " " +
                       e.sha256.hex() + " " + std::to_string(e.chunk);
    for (const Digest& d : e.chunks) text += " " + d.hex();
    EXPECT_TRUE(out.emplace(std::string(path), text).second) << "twice: " << path;
  }
  return out;
}

Cache sample_cache() {
  Cache c;
  cache_set_version(c, "1.4.2");
  cache_set_overlay(c, "guild.json:3");
  cache_put(c, "tidal/a.pck", CacheEntry{10, 1700000000123, Digest::parse(kA), {}, 0});
  cache_put(c, "tidal/big \"q\".pck",
            CacheEntry{20, 5, Digest::parse(kB), {Digest::parse(kA), Digest::parse(kB)}, 4});
  return c;
}

TEST(Cache, SavesCompactJsonInMemberOrderAndLoadsItBack) {
  TempDir tmp;
  fs::path file = cache_file_path(tmp.path() / "cache");
  Cache c = sample_cache();
  c.files.erase("tidal/big \"q\".pck");
  save_cache(c, file);
  EXPECT_FALSE(c.dirty);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  EXPECT_EQ(
      read_text(file),
      R"({"version":"1.4.2","overlay":"guild.json:3","files":{"tidal/a.pck":{"size":10,"mtime":1700000000123,"sha256":")" +
          kA + R"("}}})");

  Cache full = sample_cache();
  save_cache(full, file);
  Cache back = load_cache(file);
  EXPECT_FALSE(back.dirty);
  EXPECT_EQ(back.version, "1.4.2");
  EXPECT_EQ(back.overlay, "guild.json:3");
  ASSERT_EQ(back.files.size(), 2u);
  const CacheEntry& big = back.files.at("tidal/big \"q\".pck");
  EXPECT_EQ(big.size, 20u);
  EXPECT_EQ(big.chunk, 4u);
  ASSERT_EQ(big.chunks.size(), 2u);
  EXPECT_EQ(big.chunks[1].hex(), kB);
  EXPECT_NE(read_text(file).find(R"("sha256":")" + kB + R"(","chunks":[")" + kA + R"(",")" + kB +
                                 R"("],"chunk":4})"),
            std::string::npos);
}

// A cache loaded with the manifest of the check refers to the manifest's paths, digests and
// chunk hashes where they are equal, and reads, changes and saves exactly as one holding its own.
TEST(Cache, SharingTheManifestChangesNoValue) {
  TempDir tmp;
  fs::path file = cache_file_path(tmp.path() / "cache");
  auto manifest = std::make_shared<Manifest>();
  auto add = [&](std::string path, const std::string& sha, std::uint64_t chunk,
                 std::vector<Digest> chunks) {
    FileEntry& e = manifest->files.emplace_back();
    e.path = manifest->paths.add(path);
    e.sha256 = Digest::parse(sha);
    if (chunk != 0) e.transfer.edit().chunk = chunk;
    if (!chunks.empty()) e.transfer.edit().chunks = std::move(chunks);
  };
  add("tidal/a.pck", kA, 0, {});
  add("tidal/big.pck", kB, 4, {Digest::parse(kA), Digest::parse(kB)});
  add("tidal/changed.pck", kA, 0, {});
  add("tidal/rechunked.pck", kA, 4, {Digest::parse(kA)});
  add("tidal/late.pck", kA, 0, {});

  Cache written;
  cache_set_version(written, "7");
  cache_put(written, "tidal/a.pck", CacheEntry{1, 2, Digest::parse(kA), {}, 0});
  cache_put(written, "tidal/big.pck",
            CacheEntry{8, 3, Digest::parse(kB), {Digest::parse(kA), Digest::parse(kB)}, 4});
  cache_put(written, "tidal/changed.pck", CacheEntry{4, 4, Digest::parse(kB), {}, 0});
  cache_put(written, "tidal/rechunked.pck",
            CacheEntry{5, 5, Digest::parse(kA), {Digest::parse(kB)}, 8});
  cache_put(written, "TIDAL/A.pck", CacheEntry{6, 6, Digest::parse(kB), {}, 0});
  cache_put(written, "gone.pck", CacheEntry{7, 7, Digest{}, {}, 0});
  // A time no file has, but a cache file may hold: it comes back exactly.
  cache_put(written, "tidal/late.pck",
            CacheEntry{9, ~std::uint64_t{0} - 1, Digest::parse(kA), {}, 0});
  save_cache(written, file);

  Cache own = load_cache(file);
  Cache shared = load_cache(file, manifest);
  const std::shared_ptr<const Manifest> kept = manifest;
  const Manifest& listed = *kept;
  manifest.reset();
  EXPECT_EQ(shared.files.shared_paths(), 5u);
  EXPECT_EQ(shared.files.listed_entries(), 2u);  // a.pck and big.pck: nothing of their own
  EXPECT_EQ(entries_of(shared), entries_of(own));
  EXPECT_EQ(shared.files.size(), own.files.size());
  for (const auto& [path, e] : own.files) {
    auto other = shared.files.find_current(path, e.size, e.mtime);
    ASSERT_TRUE(other) << path;
    EXPECT_EQ(other->sha256.hex(), e.sha256.hex()) << path;
    EXPECT_EQ(other->chunk, e.chunk) << path;
    EXPECT_EQ(other->chunks.size(), e.chunks.size()) << path;
  }
  // By the manifest entry: the shared manifest's own entries, and a copy of one (found by path).
  const FileEntry copy = listed.files[0];
  for (const FileEntry* e : {&listed.files[0], &listed.files[2], &listed.files[4], &copy}) {
    const std::string path = e->path.str();
    const CacheEntry want = own.files.at(path);
    EXPECT_TRUE(cache_lookup(shared, *e, want.size, want.mtime)) << path;
    EXPECT_FALSE(cache_lookup(shared, *e, want.size, want.mtime - 1)) << path;
  }

  // The same changes to both: entries moving between shared and own values, removals that move
  // the last entry, and new paths of either kind; by path and by manifest entry.
  for (Cache* c : {&own, &shared}) {
    cache_put(*c, "tidal/changed.pck", CacheEntry{4, 9, Digest::parse(kA), {}, 0});
    cache_put(*c, "tidal/a.pck", CacheEntry{1, 9, Digest::parse(kB), {Digest::parse(kB)}, 4});
    cache_put(*c, listed.files[1], CacheEntry{8, 9, Digest::parse(kB), {}, 0});
    cache_remove(*c, "tidal/rechunked.pck");
    cache_remove(*c, "TIDAL/A.pck");
    cache_put(*c, listed.files[3], CacheEntry{5, 9, Digest::parse(kA), {}, 0});
    cache_put(*c, "new.pck", CacheEntry{3, 9, Digest::parse(kA), {}, 0});
    cache_remove(*c, listed.files[4]);
  }
  EXPECT_EQ(entries_of(shared), entries_of(own));
  EXPECT_EQ(shared.files.listed_entries(), 3u);  // changed.pck, big.pck and rechunked.pck
  EXPECT_EQ(shared.files.at("tidal/a.pck").chunks.size(), 1u);
  EXPECT_FALSE(shared.files.contains("TIDAL/A.pck"));
  EXPECT_FALSE(shared.files.contains("tidal/late.pck"));

  // Saved and loaded again, with the manifest or without.
  save_cache(shared, file);
  EXPECT_EQ(entries_of(load_cache(file)), entries_of(own));
  EXPECT_EQ(entries_of(load_cache(file, std::make_shared<Manifest>(listed))), entries_of(own));
}

// Entries at their manifest places in a manifest of several thousand files, most places empty
// (whole pages of them), walked, found and removed like any others.
TEST(Cache, SharedEntriesOfALargeManifest) {
  TempDir tmp;
  fs::path file = tmp.path() / "filecache.json";
  auto manifest = std::make_shared<Manifest>();
  Cache written;
  for (int i = 0; i < 10000; ++i) {
    std::string path = "d" + std::to_string(i % 7) + "/f" + std::to_string(i);
    FileEntry& e = manifest->files.emplace_back();
    e.path = manifest->paths.add(path);
    e.sha256 = test::digest_of(path);
    if (i % 5 == 0 && (i < 4000 || i > 9000)) {
      cache_put(written, path, CacheEntry{static_cast<std::uint64_t>(i), 1, e.sha256, {}, 0});
    }
  }
  cache_put(written, "elsewhere", CacheEntry{1, 1, Digest{}, {}, 0});
  save_cache(written, file);

  Cache shared = load_cache(file, manifest);
  EXPECT_EQ(shared.files.listed_entries(), written.files.size() - 1);
  EXPECT_EQ(entries_of(shared), entries_of(written));
  for (const FileEntry& e : manifest->files) {
    EXPECT_EQ(shared.files.contains(e.path), written.files.contains(e.path)) << e.path;
  }
  for (int i = 0; i < 10000; i += 10) {
    cache_remove(shared, manifest->files[i]);
    written.files.erase(manifest->files[i].path);
  }
  EXPECT_EQ(entries_of(shared), entries_of(written));

  // A first check's cache (no file yet, or a damaged one) shares the manifest as well.
  for (const char* text : {"", "{"}) {
    fs::path none = tmp.path() / (std::string("none") + (*text == 0 ? "" : ".json"));
    if (*text != 0) write_text(none, text);
    Cache first = load_cache(none, manifest);
    cache_put(first, manifest->files[3], CacheEntry{3, 3, manifest->files[3].sha256, {}, 0});
    EXPECT_EQ(first.files.listed_entries(), 1u) << text;
    EXPECT_EQ(first.files.size(), 1u) << text;
  }

  // A manifest that lists a path twice (no effective one does) is not shared, and loses nothing.
  auto doubled = std::make_shared<Manifest>(*manifest);
  doubled->files.push_back(doubled->files[0]);
  Cache unshared = load_cache(file, doubled);
  EXPECT_EQ(unshared.files.shared_paths(), 0u);
  EXPECT_EQ(entries_of(unshared), entries_of(load_cache(file)));
}

TEST(Cache, SavesOnlyWhenDirty) {
  TempDir tmp;
  fs::path file = tmp.path() / "filecache.json";
  Cache c;
  save_cache(c, file);
  EXPECT_FALSE(fs::exists(file));
  cache_set_version(c, "");  // equal: no change
  cache_remove(c, "nothing");
  EXPECT_FALSE(c.dirty);
  cache_put(c, "x", CacheEntry{});
  EXPECT_TRUE(c.dirty);
}

TEST(Cache, DamagedFilesLoadAsEmpty) {
  TempDir tmp;
  fs::path file = tmp.path() / "filecache.json";
  Cache c = sample_cache();
  save_cache(c, file);
  std::string text = read_text(file);

  write_text(file, text.substr(0, text.size() / 2));  // truncated in the middle
  Cache truncated = load_cache(file);
  EXPECT_TRUE(truncated.files.empty());
  EXPECT_EQ(truncated.version, "");

  for (const char* bad :
       {"", "[]", R"({"version": 1})", R"({"files": {"a": 1}})",
        R"({"files": {"a": {"size": "1"}}})", R"({"files": {"a": {"chunks": [1]}}})"}) {
    write_text(file, bad);
    Cache broken = load_cache(file);
    EXPECT_TRUE(broken.files.empty()) << bad;
    EXPECT_EQ(broken.version, "") << bad;
  }
  EXPECT_TRUE(load_cache(tmp.path() / "missing.json").files.empty());

  // Lenient about presence and unknown members.
  write_text(file, R"({"extra": [1, {"x": null}], "files": {"a": {"size": 3, "note": {"y": 2}}}})");
  Cache lenient = load_cache(file);
  ASSERT_EQ(lenient.files.size(), 1u);
  EXPECT_EQ(lenient.files.at("a").size, 3u);
  EXPECT_EQ(lenient.files.at("a").chunk, 0u);
  EXPECT_EQ(lenient.overlay, "");
}

TEST(Cache, TrustRuleAndReset) {
  Cache c = sample_cache();
  EXPECT_TRUE(cache_lookup(c, "tidal/a.pck", 10, 1700000000123));
  EXPECT_FALSE(cache_lookup(c, "tidal/a.pck", 10, 1700000000124));  // touched
  EXPECT_FALSE(cache_lookup(c, "tidal/a.pck", 11, 1700000000123));
  EXPECT_FALSE(cache_lookup(c, "TIDAL/a.pck", 10, 1700000000123));  // keys are exact

  TempDir tmp;
  fs::path file = tmp.path() / "filecache.json";
  save_cache(c, file);
  clear_cache_file(file);
  Cache after = load_cache(file);
  EXPECT_TRUE(after.files.empty());
  EXPECT_EQ(after.version, "");
  EXPECT_EQ(after.overlay, "guild.json:3");  // the overlay stamp is kept
}

}  // namespace
}  // namespace tl::update

namespace tl::update {
namespace {

TEST(Cache, LargeCachesRoundTripAcrossReadPieces) {
  TempDir tmp;
  fs::path file = tmp.path() / "filecache.json";
  Cache c;
  for (int i = 0; i < 6000; ++i) {
    std::string path =
        "tidal/data/\"d" + std::to_string(i % 37) + "\\\"/f\xC3\xA9" + std::to_string(i);
    CacheEntry e{static_cast<std::uint64_t>(i), 1700000000000ull + i, test::digest_of(path), {}, 0};
    if (i % 100 == 0) e = CacheEntry{e.size, e.mtime, e.sha256, {e.sha256, e.sha256}, 4096};
    cache_put(c, path, e);
  }
  save_cache(c, file);
  ASSERT_GT(fs::file_size(file), 512u * 1024);  // several read pieces
  Cache back = load_cache(file);
  ASSERT_EQ(back.files.size(), c.files.size());
  for (const auto& [path, e] : c.files) {
    auto it = back.files.find(path);
    ASSERT_NE(it, back.files.end()) << path;
    EXPECT_EQ(it->second.mtime, e.mtime);
    EXPECT_TRUE(same_digest(it->second.sha256, e.sha256));
    EXPECT_EQ(it->second.chunks.size(), e.chunks.size());
  }
}

}  // namespace
}  // namespace tl::update

namespace tl::update {
namespace {

// Puts and removals in an order that moves entries about in the table (removals in the middle
// of a run of neighbours, the table growing meanwhile), checked against a plain map.
TEST(Cache, EntriesStayFindableThroughPutsAndRemovals) {
  Cache c;
  std::map<std::string, std::uint64_t> expected;
  std::uint32_t state = 7;
  auto next = [&state] { return state = state * 1103515245u + 12345u; };
  for (int step = 0; step < 20000; ++step) {
    std::string path = "tidal/f" + std::to_string(next() % 3000);
    if (next() % 3 == 0) {
      cache_remove(c, path);
      expected.erase(path);
    } else {
      std::uint64_t size = next();
      std::vector<Digest> chunks;
      if (size % 5 == 0) chunks.push_back(test::digest_of(path));
      cache_put(c, path,
                CacheEntry{size, 1, test::digest_of(path), chunks, chunks.empty() ? 0u : 4u});
      expected[path] = size;
    }
  }
  ASSERT_EQ(c.files.size(), expected.size());
  for (const auto& [path, size] : expected) {
    ASSERT_TRUE(c.files.contains(path)) << path;
    CacheEntry e = c.files.at(path);
    EXPECT_EQ(e.size, size) << path;
    EXPECT_TRUE(same_digest(e.sha256, test::digest_of(path))) << path;
    EXPECT_EQ(e.chunks.size(), size % 5 == 0 ? 1u : 0u) << path;
  }
  std::size_t seen = 0;
  for (const auto& [path, e] : c.files) {
    ++seen;
    EXPECT_EQ(expected.count(std::string(path)), 1u) << path;
  }
  EXPECT_EQ(seen, expected.size());
  for (int i = 0; i < 3000; ++i) {
    std::string path = "tidal/f" + std::to_string(i);
    EXPECT_EQ(c.files.contains(path), expected.count(path) == 1) << path;
  }
}

}  // namespace
}  // namespace tl::update
