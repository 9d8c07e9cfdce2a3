#include "update/overlays.hpp"

#include <gtest/gtest.h>

#include "update/manifest_rules.hpp"
#include "update_fixture.hpp"

namespace tl::update {
namespace {

using test::FakeServer;
using test::TempDir;

const std::string kHash(64, 'b');
const std::string kHash2(64, 'c');

std::string overlay_doc(int revision, std::string files, std::string deletes = "[]") {
  return R"({"format": 1, "revision": )" + std::to_string(revision) + R"(, "files": )" + files +
         R"(, "delete": )" + deletes + "}";
}

std::string icon(const std::string& path, std::uint64_t size, const std::string& hash = kHash) {
  return R"({"path": ")" + path + R"(", "size": )" + std::to_string(size) + R"(, "sha256": ")" +
         hash + R"("})";
}

TEST(Overlay, KeepsOnlySmallGuildIcons) {
  std::string files = "[" + icon("TIDAL/Surfaces/IconSet/12_345.DDS", 65536) + "," +
                      icon("tidal/surfaces/iconset/12_346.dds", 65537) + "," +
                      icon("tidal/surfaces/iconset/12_.dds", 1) + "," +
                      icon("tidal/tidalclient.exe", 1) + "]";
  std::string deletes = R"(["tidal\\surfaces\\iconset\\1_2.dds", "tidal/data.pck", "../x"])";
  testing::internal::CaptureStderr();
  auto o = parse_overlay("https://p.test/gh/guild.json", overlay_doc(3, files, deletes));
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->revision, 3u);
  ASSERT_EQ(o->files.size(), 1u);
  EXPECT_EQ(o->files[0].path, "TIDAL/Surfaces/IconSet/12_345.DDS");
  EXPECT_TRUE(o->files[0].overlay);
  EXPECT_EQ(o->files[0].file_base(), "https://p.test/gh");
  EXPECT_EQ(o->delete_paths, std::vector<std::string>{"tidal/surfaces/iconset/1_2.dds"});
  EXPECT_EQ(
      err, "https://p.test/gh/guild.json: ignored 5, overlay entries outside the guild icon set\n");
}

TEST(Overlay, ParseErrors) {
  auto bad = parse_overlay("https://p.test/o.json", "{nope");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "https://p.test/o.json is not valid JSON");
  auto too_new = parse_overlay("https://p.test/o.json", R"({"format": 7})");
  ASSERT_FALSE(too_new);
  EXPECT_EQ(too_new.error(), "err.overlayTooNew|7");
}

TEST(Overlay, CacheFileNames) {
  EXPECT_EQ(overlay_cache_name("https://p.test/gh/guild.json"), "overlay-guild.json");
  EXPECT_EQ(overlay_cache_name("https://p.test/gh/g ü?x=1"), "overlay-g____x_1");
  EXPECT_EQ(overlay_cache_name("noslash"), "overlay-noslash");
  EXPECT_EQ(overlay_temp_path("/c/overlay-guild.json"), fs::path("/c/overlay-guild.tmp"));
  EXPECT_EQ(overlay_temp_path("/c/overlay-guild"), fs::path("/c/overlay-guild.tmp"));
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
  m.overlays = {" guild.json ", "", "second.json", "https://other.test/broken.json", "bad.json"};
  server.put(base + "guild.json",
             overlay_doc(4, "[" + icon("tidal/surfaces/iconset/1_1.dds", 10) + "]"));
  server.put(base + "second.json",
             overlay_doc(9, "[" + icon("tidal/surfaces/iconset/1_1.dds", 20, kHash2) + "]"));
  server.put(base + "bad.json", "not json");

  auto warnings = fetch_overlays(m, base + "manifest.json", cache, server.fetcher());
  EXPECT_EQ(m.overlay_stamp, "guild.json:4,second.json:9");
  EXPECT_EQ(server.cap(base + "guild.json"), 1024u * 1024);
  ASSERT_EQ(m.files.size(), 1u);
  EXPECT_EQ(m.files[0].size, 20u);  // the later overlay wins
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0],
            "https://other.test/broken.json: err.httpStatus|https://other.test/broken.json|404");
  EXPECT_EQ(warnings[1], base + "bad.json: " + base + "bad.json is not valid JSON");
  EXPECT_TRUE(fs::exists(cache / "overlay-guild.json"));
  EXPECT_FALSE(fs::exists(cache / "overlay-guild.tmp"));
  EXPECT_FALSE(fs::exists(cache / "overlay-bad.json"));

  // Next time the server copy is gone: the kept copy is used and says so.
  server.remove(base + "guild.json");
  server.put(base + "second.json", "{broken");
  Manifest again;
  again.overlays = {"guild.json", "second.json"};
  warnings = fetch_overlays(again, base + "manifest.json", cache, server.fetcher());
  EXPECT_EQ(again.overlay_stamp, "guild.json:4,second.json:9");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], base + "guild.json: err.httpStatus|" + base +
                             "guild.json|404 (using the copy from the last successful check)");

  Manifest none;
  EXPECT_TRUE(fetch_overlays(none, base + "manifest.json", cache, server.fetcher()).empty());
  EXPECT_EQ(none.overlay_stamp, "");
}

}  // namespace
}  // namespace tl::update
