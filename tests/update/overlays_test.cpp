/*
 * Checks how overlay documents, JSON lists of guild icons laid over a release manifest, are
 * parsed, cached and merged. Small helpers paste the JSON text together, parse_overlay turns it
 * into entries, and merge_overlay applies such entries to a Manifest. fetch_overlays is tested as
 * the whole chain: it takes the manifest's overlay list, asks a FakeServer for the documents, and
 * keeps copies in a cache folder for when the server fails. The tests that fetch twice depend on
 * that order, since the first call fills the cache the second one reads.
 */
#include "update/overlays.hpp"

#include <gtest/gtest.h>

#include "base/crypto.hpp"
#include "update/manifest_rules.hpp"
#include "update_fixture.hpp"

namespace tl::update {
namespace {

using test::FakeServer;
using test::TempDir;

// Both digests have the 64 characters of a hex SHA-256 but belong to no real content; that is
// enough because no icon is downloaded here.
const std::string kOverlayHash(64, 'b');
const std::string kHash2(64, 'c');

// Both lists are pasted in as raw JSON, so callers pass complete arrays with their own escaping.
std::string overlay_doc(int revision, std::string files, std::string deletes = "[]") {
  return R"({"format": 1, "revision": )" + std::to_string(revision) + R"(, "files": )" + files +
         R"(, "delete": )" + deletes + "}";
}

std::string icon(const std::string& path, std::uint64_t size,
                 const std::string& hash = kOverlayHash) {
  return R"({"path": ")" + path + R"(", "size": )" + std::to_string(size) + R"(, "sha256": ")" +
         hash + R"("})";
}

// An icon served as a gzip copy of `enc_size` bytes.
std::string packed_icon(const std::string& path, std::uint64_t enc_size) {
  // The unpacked size stays at 100, far below the limit, so encSize alone decides whether such an
  // entry is kept.
  return R"({"path": ")" + path + R"(", "size": 100, "sha256": ")" + kOverlayHash +
         R"(", "enc": "gzip", "encSize": )" + std::to_string(enc_size) + R"(, "encSha256": ")" +
         kHash2 + R"("})";
}

TEST(Overlay, KeepsOnlySmallGuildIcons) {
  // Both limits are inclusive. A plain icon may have 65536 bytes, so 65537 is dropped; a gzip copy
  // may have 1024 more, so 66560 passes and 66561 does not. 12_.dds has an allowed size and falls
  // by its name alone.
  std::string files = "[" + icon("TIDAL/Surfaces/IconSet/12_345.DDS", 65536) + "," +
                      icon("tidal/surfaces/iconset/12_346.dds", 65537) + "," +
                      icon("tidal/surfaces/iconset/12_.dds", 1) + "," +
                      icon("tidal/tidalclient.exe", 1) + "," +
                      packed_icon("tidal/surfaces/iconset/7_7.dds", 65536 + 1024) + "," +
                      packed_icon("tidal/surfaces/iconset/7_8.dds", 65536 + 1025) + "," +
                      packed_icon("tidal/surfaces/iconset/7_9.dds", 10000000000000) + "]";
  // Each doubled backslash is one backslash after JSON decoding, and the kept path is expected
  // back with forward slashes.
  std::string deletes = R"(["tidal\\surfaces\\iconset\\1_2.dds", "tidal/data.pck", "../x"])";
  testing::internal::CaptureStderr();
  auto o = parse_overlay("https://p.test/gh/guild.json", overlay_doc(3, files, deletes));
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->revision, 3u);
  ASSERT_EQ(o->files.size(), 2u);
  EXPECT_EQ(o->files[0].path, "TIDAL/Surfaces/IconSet/12_345.DDS");
  EXPECT_TRUE(o->files[0].overlay);
  EXPECT_EQ(o->files[0].file_base(), "https://p.test/gh");
  EXPECT_EQ(o->files[1].path, "tidal/surfaces/iconset/7_7.dds");
  EXPECT_EQ(o->delete_paths, std::vector<std::string>{"tidal/surfaces/iconset/1_2.dds"});
  // Five of the seven files and two of the three deletes are refused, and one line reports the
  // sum, 7.
  EXPECT_EQ(
      err, "https://p.test/gh/guild.json: ignored 7, overlay entries outside the guild icon set\n");
}

TEST(Overlay, ParseErrors) {
  auto bad = parse_overlay("https://p.test/o.json", "{nope");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "https://p.test/o.json is not valid JSON");
  // This document has no revision and no file list, yet the error names the format: a newer format
  // is reported as such, not as a malformed overlay.
  auto too_new = parse_overlay("https://p.test/o.json", R"({"format": 7})");
  ASSERT_FALSE(too_new);
  EXPECT_EQ(too_new.error(), "err.overlayTooNew|7");
}

TEST(Overlay, CacheFileNames) {
  // The tag is a dash and 16 hex digits of the whole address's hash, 17 characters in all, so it
  // differs even where the readable part is the same.
  auto tag = [](const std::string& address) { return "-" + sha256_hex(address).substr(0, 16); };
  const std::string a = "https://p.test/gh/guild.json";
  const std::string b = "https://p.test/eu/guild.json";
  EXPECT_EQ(overlay_cache_name(a), "overlay-guild" + tag(a) + ".json");
  // Overlays whose addresses end alike keep copies of their own.
  EXPECT_EQ(overlay_cache_name(b), "overlay-guild" + tag(b) + ".json");
  EXPECT_NE(overlay_temp_path(overlay_cache_name(a)), overlay_temp_path(overlay_cache_name(b)));
  // Replacement works byte by byte: the space, the two UTF-8 bytes of the umlaut and the question
  // mark give four underscores. The tag still hashes the unaltered address.
  EXPECT_EQ(overlay_cache_name("https://p.test/gh/g ü?x=1"),
            "overlay-g____x_1" + tag("https://p.test/gh/g ü?x=1"));
  EXPECT_EQ(overlay_cache_name("noslash"), "overlay-noslash" + tag("noslash"));
  // The readable part is cut to 100 characters, so the 300-letter name gives 8 + 100 + 17 = 125
  // and the .json ending is lost.
  EXPECT_EQ(overlay_cache_name("https://p.test/" + std::string(300, 'x') + ".json").size(),
            std::string("overlay-").size() + 100 + 17);
  EXPECT_EQ(overlay_temp_path("/c/overlay-guild.json"), fs::path("/c/overlay-guild.tmp"));
  EXPECT_EQ(overlay_temp_path("/c/overlay-guild"), fs::path("/c/overlay-guild.tmp"));
  // A name already ending in .tmp gets a second one; otherwise the temporary file and the kept
  // copy would be the same path.
  EXPECT_EQ(overlay_temp_path("/c/overlay-a.tmp"), fs::path("/c/overlay-a.tmp.tmp"));
}

TEST(Overlay, MergeReplacesInPlaceAppendsAndDeletes) {
  Manifest m;
  m.files = {test::entry_for("tidal/data.pck", "d"),
             test::entry_for("tidal/surfaces/iconset/1_1.dds", "old"),
             test::entry_for("tidal/surfaces/iconset/2_2.dds", "gone"),
             test::entry_for("tidal/z.pck", "z")};
  m.delete_paths = {"TIDAL/surfaces/iconset/3_3.dds"};
  Overlay o;
  o.files = {test::entry_for("TIDAL/SURFACES/ICONSET/1_1.DDS", "new"),
             test::entry_for("tidal/surfaces/iconset/9_9.dds", "added")};
  o.files[0].overlay = o.files[1].overlay = true;
  // 3_3.dds is already in the manifest's list in another case, so only 2_2.dds may be added.
  // Removing 2_2.dds from the files also moves z.pck from index 3 to 2.
  o.delete_paths = {"tidal/surfaces/iconset/2_2.dds", "tidal/surfaces/iconset/3_3.dds"};
  merge_overlay(m, o);
  ASSERT_EQ(m.files.size(), 4u);
  EXPECT_EQ(m.files[0].path, "tidal/data.pck");
  EXPECT_EQ(m.files[1].path, "TIDAL/SURFACES/ICONSET/1_1.DDS");  // replaced in its position
  EXPECT_TRUE(m.files[1].overlay);
  EXPECT_EQ(m.files[2].path, "tidal/z.pck");
  EXPECT_EQ(m.files[3].path, "tidal/surfaces/iconset/9_9.dds");
  EXPECT_EQ(m.delete_paths, (std::vector<std::string>{"TIDAL/surfaces/iconset/3_3.dds",
                                                      "tidal/surfaces/iconset/2_2.dds"}));
}

TEST(Overlay, FetchUsesFreshCachedOrNoCopyAndStampsInOrder) {
  TempDir tmp;
  fs::path cache = tmp.path() / "cache";
  FakeServer server;
  const std::string base = "https://p.test/gh/";
  Manifest m;
  // The list mixes a name to be trimmed, an empty one to be skipped, names relative to the
  // manifest's address, and a full address that the server does not have.
  m.overlays = {" guild.json ", "", "second.json", "https://other.test/broken.json", "bad.json"};
  server.put(base + "guild.json",
             overlay_doc(4, "[" + icon("tidal/surfaces/iconset/1_1.dds", 10) + "]"));
  server.put(base + "second.json",
             overlay_doc(9, "[" + icon("tidal/surfaces/iconset/1_1.dds", 20, kHash2) + "]"));
  server.put(base + "bad.json", "not json");

  auto warnings = fetch_overlays(m, base + "manifest.json", cache, server.fetcher());
  // Only overlays that loaded enter the stamp, as name and revision in list order; the two failed
  // ones show up as warnings instead.
  EXPECT_EQ(m.overlay_stamp, "guild.json:4,second.json:9");
  EXPECT_EQ(server.cap(base + "guild.json"), 1024u * 1024);
  ASSERT_EQ(m.files.size(), 1u);
  EXPECT_EQ(m.files[0].size, 20u);  // the later overlay wins
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0],
            "https://other.test/broken.json: err.httpStatus|https://other.test/broken.json|404");
  EXPECT_EQ(warnings[1], base + "bad.json: " + base + "bad.json is not valid JSON");
  EXPECT_TRUE(fs::exists(cache / overlay_cache_name(base + "guild.json")));
  EXPECT_FALSE(fs::exists(overlay_temp_path(cache / overlay_cache_name(base + "guild.json"))));
  // A reply that does not parse must not be kept, or a later fallback would read the broken text.
  EXPECT_FALSE(fs::exists(cache / overlay_cache_name(base + "bad.json")));

  // Next time the server copy is gone: the kept copy is used and says so.
  server.remove(base + "guild.json");
  // Unlike guild.json, this one still answers, but with broken text. Revision 9 in the stamp below
  // shows that the good copy was used and not overwritten.
  server.put(base + "second.json", "{broken");
  Manifest again;
  again.overlays = {"guild.json", "second.json"};
  warnings = fetch_overlays(again, base + "manifest.json", cache, server.fetcher());
  EXPECT_EQ(again.overlay_stamp, "guild.json:4,second.json:9");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], base + "guild.json: err.httpStatus|" + base +
                             "guild.json|404 (using the copy from the last successful check)");

  // With no overlays listed, the copies still in the cache folder must not be picked up.
  Manifest none;
  EXPECT_TRUE(fetch_overlays(none, base + "manifest.json", cache, server.fetcher()).empty());
  EXPECT_EQ(none.overlay_stamp, "");
}

TEST(Overlay, OverlaysWithTheSameNameKeepSeparateCopies) {
  TempDir tmp;
  fs::path cache = tmp.path() / "cache";
  FakeServer server;
  const std::string eu = "https://p.test/eu/guild.json";
  const std::string ru = "https://p.test/ru/guild.json";
  server.put(eu, overlay_doc(1, "[" + icon("tidal/surfaces/iconset/1_1.dds", 10) + "]"));
  server.put(ru, overlay_doc(2, "[" + icon("tidal/surfaces/iconset/2_2.dds", 20) + "]"));
  Manifest m;
  m.overlays = {eu, ru};
  EXPECT_TRUE(fetch_overlays(m, "https://p.test/manifest.json", cache, server.fetcher()).empty());

  // Both unreachable now: each falls back to its own copy.
  server.remove(eu);
  server.remove(ru);
  Manifest again;
  again.overlays = {eu, ru};
  auto warnings = fetch_overlays(again, "https://p.test/manifest.json", cache, server.fetcher());
  EXPECT_EQ(warnings.size(), 2u);
  // The stamp shows just the last part of each address, so the revisions tell the two apart. With
  // one shared cache file, both would come back with the same revision.
  EXPECT_EQ(again.overlay_stamp, "guild.json:1,guild.json:2");
  ASSERT_EQ(again.files.size(), 2u);
  EXPECT_EQ(again.files[0].path, "tidal/surfaces/iconset/1_1.dds");
  EXPECT_EQ(again.files[1].path, "tidal/surfaces/iconset/2_2.dds");
}

}  // namespace
}  // namespace tl::update
