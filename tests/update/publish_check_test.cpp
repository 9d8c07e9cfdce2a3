// The publishing tool end to end, and whole checks against what it publishes.

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/crypto.hpp"
#include "base/files.hpp"
#include "base/strings.hpp"
#include "support/build_paths.hpp"
#include "support/launcher_process.hpp"
#include "update/cache.hpp"
#include "update/check.hpp"
#include "update/hashing.hpp"
#include "update/manifest_rules.hpp"
#include "update/overlays.hpp"
#include "update/signature.hpp"
#include "update_fixture.hpp"

namespace tl::update {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

// The chunk size given to the tool. Twice this is the smallest size that gets chunks, so of the
// sample files only the 2.5 MiB one is chunked.
constexpr std::uint64_t kPublishMiB = 1024 * 1024;
// The slash at the end matters: server_for cuts this prefix off and joins the rest to a folder. A
// rest that began with a slash would be an absolute path and would replace the folder.
const std::string kServer = "https://patch.test/gh/";

// A linear congruential generator: the same seed gives the same bytes, which the repeated build
// relies on, and the output hardly compresses. Unsigned arithmetic wraps, so the multiplication
// has no undefined overflow.
std::string pseudo_random(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  unsigned x = seed;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after very few steps;
    // the lowest one just alternates.
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// Unpacks in 64 KiB steps until zlib reports something other than Z_OK. Only a complete stream
// gives the text back: cut or damaged input ends the loop with another code and yields
// "<corrupt>", which then fails the caller's comparison.
std::string gunzip(const std::string& packed) {
  z_stream zs{};
  // 15 is the largest window (32 KiB), and adding 16 makes zlib accept a gzip header and trailer
  // instead of its own format.
  inflateInit2(&zs, 15 + 16);
  std::string out;
  char buf[65536];
  // zlib declares its input pointer without const by default, but inflate does not write to the
  // input.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  zs.avail_in = static_cast<uInt>(packed.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // avail_out is what inflate left unused, so only the filled part of the buffer is added; the
    // last step rarely fills it.
    out.append(buf, sizeof buf - zs.avail_out);
  }
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? out : "<corrupt>";
}

// Each test gets its own temporary folder, game tree and key pair. A test publishes with build,
// then reads the result back directly or through server_for, so the tool and the launcher code are
// checked against each other without a network.
class Published : public testing::Test {
 protected:
  // The files differ on purpose: one above the chunk limit, one of repeated letters that gzip
  // shrinks well, and random ones that it does not. A failed ASSERT here makes gtest skip the test
  // body.
  void SetUp() override {
    write_text(tree / "tidal/tidalclient.exe", pseudo_random(3000, 1));
    write_text(tree / "tidal/data/big.pck", pseudo_random(2 * kPublishMiB + kPublishMiB / 2, 2));
    write_text(tree / "tidal/readme.txt", std::string(8192, 'r'));
    write_text(tree / "tidal/Some File#1.pck", pseudo_random(10, 3));
    write_text(tmp.path() / "launcher-bin", "new launcher");
    write_text(tmp.path() / "extras.json", R"({"notes": "fixes", "delete": ["tidal/old.dll"],
        "protect": ["tidal/screens/**"], "dirs": ["tidal/logs"], "optional": ["tidal/readme.txt"],
        "launcher": {"version": "1.2.18", "url": "https://patch.test/launcher", "file": "launcher-bin"}})");
    // keygen writes the private key to the given path, where build reads it later, and prints the
    // public key, which is trimmed of its line end before use.
    auto keys = publish({"keygen", (tmp.path() / "keys/private.key").string()});
    ASSERT_EQ(keys.exit_code, 0) << keys.err;
    public_key = trim_copy(keys.out);
  }

  tl::test::RunResult publish(const std::vector<std::string>& args) {
    return tl::test::run_process(tl::test::kPublishBin, args, {{"PATH", "/usr/bin:/bin"}},
                                 tmp.path());
  }

  // The version and the generated time are fixed, since a clock value would make two builds of the
  // same tree differ.
  tl::test::RunResult build(const fs::path& out) {
    return publish({"build", tree.string(), out.string(), "--key",
                    (tmp.path() / "keys/private.key").string(), "--version", "1.4.2", "--generated",
                    "2024-05-01T10:00:00Z", "--chunk-size", std::to_string(kPublishMiB),
                    "--chunk-min", std::to_string(2 * kPublishMiB), "--gzip", "--overlay",
                    "guild.json", "--extras", (tmp.path() / "extras.json").string()});
  }

  // The patch server: addresses below kServer are files below `out`.
  FetchText server_for(const fs::path& out) {
    // The folder is captured by value, so the returned function stays usable after the caller's
    // path is gone. The second argument is ignored. An address outside kServer acts as a failed
    // connection, a missing file as a 404.
    return [out](const std::string& url, std::uint64_t) -> Result<std::string> {
      if (url.rfind(kServer, 0) != 0) return key_error("err.connect", url);
      auto text = tl::read_file(out / url.substr(kServer.size()));
      if (!text) return key_error("err.httpStatus", url, "404");
      return std::move(*text);
    };
  }

  // Must stay declared before tree, whose initialiser uses it; members are initialised in the
  // order of declaration.
  TempDir tmp;
  fs::path tree = tmp.path() / "tree";
  std::string public_key;
};

TEST_F(Published, ReleaseVerifiesWithTheManifestCode) {
  fs::path out = tmp.path() / "out";
  auto built = build(out);
  ASSERT_EQ(built.exit_code, 0) << built.err;

  std::string text = read_text(out / "manifest.json");
  // The signature covers the exact text, so it is checked on the file as read, not on parsed and
  // rewritten JSON.
  ASSERT_TRUE(verify_manifest_signature(text, read_text(out / "manifest.json.sig"), public_key));
  auto m = parse_manifest(text, kServer + "manifest.json");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->format, 1u);
  EXPECT_EQ(m->version, "1.4.2");
  EXPECT_EQ(m->generated, "2024-05-01T10:00:00Z");
  EXPECT_EQ(m->notes, "fixes");
  EXPECT_EQ(m->delete_paths, std::vector<std::string>{"tidal/old.dll"});
  EXPECT_EQ(m->dirs, std::vector<std::string>{"tidal/logs"});
  EXPECT_EQ(m->overlays, std::vector<std::string>{"guild.json"});
  ASSERT_TRUE(m->launcher);
  EXPECT_EQ(m->launcher->size, 12u);
  EXPECT_EQ(m->launcher->sha256, test::digest_of("new launcher").hex());

  ASSERT_EQ(m->files.size(), 4u);
  std::size_t gzipped = 0;
  for (const FileEntry& e : m->files) {
    EXPECT_EQ(e.file_base(), kServer + "files");
    // Hashing the published copy with the entry's own chunk size must reproduce the whole hash and
    // each chunk hash. The list lengths are asserted equal first, so the loop below cannot index
    // past the end of either.
    auto h = hash_file(out / "files" / e.path.view(), e.chunk());
    ASSERT_TRUE(h) << e.path;
    EXPECT_EQ(h->bytes, e.size) << e.path;
    EXPECT_TRUE(same_digest(h->sha256, e.sha256)) << e.path;
    ASSERT_EQ(h->chunks.size(), e.chunks().size()) << e.path;
    for (std::size_t i = 0; i < e.chunks().size(); ++i)
      EXPECT_TRUE(same_digest(h->chunks[i], e.chunks()[i]));
    EXPECT_EQ(e.optional, e.path == "tidal/readme.txt");
    if (e.is_gzip()) {
      ++gzipped;
      std::string packed = read_text(out / "files" / e.url());
      // enc_size and enc_sha256 describe the packed file, while size and sha256 checked above
      // describe the unpacked one.
      EXPECT_EQ(packed.size(), e.enc_size());
      EXPECT_TRUE(same_digest(test::digest_of(packed), e.enc_sha256()));
      EXPECT_EQ(gunzip(packed), read_text(tree / e.path.view()));
      EXPECT_EQ(file_url(e.file_base(), e.url()), kServer + "files/" + e.path.str() + ".gz");
    }
  }
  EXPECT_EQ(gzipped, 1u);  // only the text compresses well
  // Index 1 fits a byte order of paths: the capital S in "tidal/Some File#1.pck" sorts before the
  // d of "tidal/data/big.pck".
  const FileEntry& big = m->files[1];
  EXPECT_EQ(big.path, "tidal/data/big.pck");
  EXPECT_EQ(big.chunk(), kPublishMiB);
  // 2.5 MiB in 1 MiB chunks: two full ones and a last one of half a MiB.
  EXPECT_EQ(big.chunks().size(), 3u);

  // Same inputs, same bytes.
  fs::path again = tmp.path() / "again";
  ASSERT_EQ(build(again).exit_code, 0);
  EXPECT_EQ(read_text(again / "manifest.json"), text);
  // Holds only while signing uses no random input.
  EXPECT_EQ(read_text(again / "manifest.json.sig"), read_text(out / "manifest.json.sig"));
  EXPECT_NE(build(out).exit_code, 0);  // never over an existing release
}

TEST_F(Published, OverlayDocumentsCarryOnlyIcons) {
  // 65536 bytes is still accepted; the end of this test shows that one byte more is not.
  write_text(tmp.path() / "icons/12_345.dds", std::string(65536, 'i'));
  auto made =
      publish({"overlay", (tmp.path() / "icons").string(), (tmp.path() / "srv/guild.json").string(),
               "--revision", "7", "--generated", "x", "--delete", "1_1.dds"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  auto o = parse_overlay(kServer + "guild.json", read_text(tmp.path() / "srv/guild.json"));
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->revision, 7u);
  ASSERT_EQ(o->files.size(), 1u);
  EXPECT_EQ(o->files[0].path, "tidal/surfaces/iconset/12_345.dds");
  // The files of an overlay lie in a folder named after its document: guild.json gives guild/.
  EXPECT_EQ(o->files[0].file_base(), kServer + "guild");
  EXPECT_TRUE(fs::exists(tmp.path() / "srv/guild/tidal/surfaces/iconset/12_345.dds"));
  // The tool was given the bare icon name and wrote the full path below the icon folder.
  EXPECT_EQ(o->delete_paths, std::vector<std::string>{"tidal/surfaces/iconset/1_1.dds"});

  write_text(tmp.path() / "icons/12_346.dds", std::string(65537, 'i'));
  EXPECT_NE(publish({"overlay", (tmp.path() / "icons").string(),
                     (tmp.path() / "srv/g2.json").string(), "--revision", "1"})
                .exit_code,
            0);  // an icon the launcher would drop is refused
}

// One release goes through a first check, an installation, a second check and a lost overlay. The
// steps build on each other through the same state, cache folder and event log, so their order
// matters.
TEST_F(Published, ChecksAgainstThePublishedRelease) {
  fs::path out = tmp.path() / "out";
  ASSERT_EQ(build(out).exit_code, 0);
  write_text(tmp.path() / "icons/1_1.dds", "icon");
  // The document goes beside manifest.json under the name that build passed with --overlay; the
  // checks below fetch it from there.
  ASSERT_EQ(publish({"overlay", (tmp.path() / "icons").string(), (out / "guild.json").string(),
                     "--revision", "2"})
                .exit_code,
            0);

  fs::path game = tmp.path() / "game";
  fs::path cache_dir = tmp.path() / "cache";
  fs::create_directories(game);
  write_text(game / "tidal/old.dll", "obsolete");
  // The blanks and the line end around the address are deliberate: the check has to accept them.
  // The peek below uses the bare address with the same cache.
  CheckRequest request{"  " + kServer + "manifest.json\n", game, cache_dir, PlanSettings{},
                       CheckMode::kNormal};
  CheckServices services{server_for(out), public_key, std::chrono::milliseconds(0), {}};
  UpdateState state;
  test::EventLog log;
  std::atomic<bool> cancel{false};

  auto first = run_check(request, services, state, log.sink(), cancel);
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE((*first)["upToDate"]);
  EXPECT_EQ((*first)["files"], 5);  // four release files and the overlay icon
  EXPECT_EQ((*first)["overlayFiles"], 1);
  EXPECT_EQ((*first)["delete"], 1);
  EXPECT_EQ((*first)["launcher"]["version"], "1.2.18");
  auto plans = log.named("update:plan");
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0], *first);
  auto progress = log.named("update:progress");
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front()["phase"], "scan");
  EXPECT_EQ(progress.back()["phase"], "idle");
  EXPECT_TRUE(log.named("update:warning").empty());
  ASSERT_TRUE(state.last_manifest.copy());
  // The stamp joins the overlay's name and its revision, here the 2 passed to the tool.
  EXPECT_EQ(state.last_manifest.copy()->overlay_stamp, "guild.json:2");
  auto plan = take_plan(state);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->downloads.size(), 5u);
  // Taking the plan empties the state, so one plan cannot be run twice.
  EXPECT_FALSE(take_plan(state));

  // Install what the plan names (what an update run will do), then check again.
  for (const DownloadItem& item : plan->downloads) {
    fs::path from = item.entry->overlay ? out / "guild" / item.entry->path.view()
                                        : out / "files" / item.entry->path.view();
    write_text(game / item.entry->path.view(), read_text(from));
  }
  // The manifest lists this file for deletion, so the folder is not up to date while it exists.
  fs::remove(game / "tidal/old.dll");
  auto second = run_check(request, services, state, log.sink(), cancel);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE((*second)["upToDate"]);
  Cache cache = load_cache(cache_file_path(cache_dir));
  EXPECT_EQ(cache.version, "1.4.2");
  EXPECT_EQ(cache.overlay, "guild.json:2");
  EXPECT_EQ(cache.files.size(), 5u);

  // Peek gets no game folder: it compares the server's release with the record in the cache
  // folder.
  auto peek = peek_update(kServer + "manifest.json", cache_dir, services);
  ASSERT_TRUE(peek);
  EXPECT_EQ(dump_json(*peek),
            R"({"releaseChanged":false,"overlayChanged":false,"version":"1.4.2"})");

  // The overlay server copy disappears: the kept copy is used, with a warning event.
  fs::remove(out / "guild.json");
  request.mode = CheckMode::kQuick;
  auto third = run_check(request, services, state, log.sink(), cancel);
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE((*third)["upToDate"]);
  ASSERT_EQ(log.named("update:warning").size(), 1u);
  EXPECT_NE(log.named("update:warning")[0].get<std::string>().find(
                "(using the copy from the last successful check)"),
            std::string::npos);

  // With no recorded version the release counts as changed. The overlay document is still gone
  // from the server, and that is not reported as an overlay change.
  clear_cache(cache_dir);
  peek = peek_update(kServer + "manifest.json", cache_dir, services);
  ASSERT_TRUE(peek);
  EXPECT_TRUE((*peek)["releaseChanged"]);
  EXPECT_FALSE((*peek)["overlayChanged"]);

  // Stores a fresh plan, so that the next lines show game_folder_changed dropping it.
  ASSERT_TRUE(run_check(request, services, state, log.sink(), cancel));
  game_folder_changed(state, cache_dir);
  EXPECT_FALSE(take_plan(state));
}

TEST_F(Published, FailedChecksStoreNothing) {
  fs::path out = tmp.path() / "out";
  ASSERT_EQ(build(out).exit_code, 0);
  fs::path game = tmp.path() / "game";
  fs::create_directories(game);
  UpdateState state;
  test::EventLog log;
  std::atomic<bool> cancel{false};
  CheckServices services{server_for(out), public_key, std::chrono::milliseconds(0), {}};
  CheckRequest request{" ", game, tmp.path() / "cache", PlanSettings{}, CheckMode::kQuick};

  EXPECT_EQ(run_check(request, services, state, log.sink(), cancel).error(), "err.noManifestUrl");
  // A blank address is an error for a check, but peek answers normally with nothing changed.
  auto empty_peek = peek_update("", tmp.path() / "cache", services);
  EXPECT_EQ(dump_json(*empty_peek),
            R"({"releaseChanged":false,"overlayChanged":false,"version":""})");

  request.manifest_url = kServer + "manifest.json";
  // The extra space leaves the JSON meaning the same, so only a signature over the exact bytes
  // notices it.
  write_text(out / "manifest.json",
             read_text(out / "manifest.json") + " ");  // changed after signing
  EXPECT_EQ(run_check(request, services, state, log.sink(), cancel).error(), "err.badSignature");
  EXPECT_TRUE(log.all().empty());  // no progress before the manifest is in hand

  services.key_text = base64_encode(std::string(32, '\x01'));
  EXPECT_EQ(run_check(request, services, state, log.sink(), cancel).error(), "err.badSignature");

  // A second folder is needed: the manifest in the first is altered by now, and the tool refuses
  // to build over an existing release.
  ASSERT_EQ(build(tmp.path() / "out2").exit_code, 0);
  services =
      CheckServices{server_for(tmp.path() / "out2"), public_key, std::chrono::milliseconds(0), {}};
  // Set before the run starts. The check still reports progress, ends it with the phase
  // "cancelled", and leaves neither a plan nor a plan event.
  cancel = true;
  EXPECT_EQ(run_check(request, services, state, log.sink(), cancel).error(), "err.cancelled");
  EXPECT_EQ(log.named("update:progress").back()["phase"], "cancelled");
  EXPECT_FALSE(take_plan(state));
  EXPECT_TRUE(log.named("update:plan").empty());
}

}  // namespace
}  // namespace tl::update
