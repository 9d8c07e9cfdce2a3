/*
 * Follows a manifest from its text to checked entries: parsing, the rules that repair or drop
 * entries and build addresses, and the signature over the raw bytes. read_manifest_json shows the
 * values as written, while parse_manifest also takes the document's address and applies the entry
 * rules. Faults are graded: a syntax or type error refuses the whole document, a bad hash or
 * repeated path drops one entry, and unusable chunk hashes cost the entry just those hashes. Other
 * tests check how long parsed paths and shared base addresses stay valid. Nothing is downloaded;
 * the addresses are only text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "base/crypto.hpp"
#include "base/strings.hpp"
#include "support/env_override.hpp"
#include "update/manifest_json.hpp"
#include "update/manifest_rules.hpp"
#include "update/signature.hpp"
#include "update_fixture.hpp"

namespace tl::update {
namespace {

// Well formed as a SHA-256 in hex, which is all these tests need: no file is hashed here.
const std::string kHash(64, 'a');
const std::string kManifestUrl = "https://patch.test/gh/a/manifest.json";

TEST(ManifestParse, AbsentMembersTakeDefaultsAndUnknownOnesAreSkipped) {
  auto m =
      parse_manifest(R"({"unknown": {"deep": [1, {"x": null}]}, "files": [{}]})", kManifestUrl);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->format, 0u);
  EXPECT_EQ(m->version, "");
  EXPECT_FALSE(m->launcher);
  EXPECT_FALSE(m->required);
  EXPECT_TRUE(m->files.empty());  // the empty entry has no path and no hash: dropped

  // read_manifest_json leaves out the entry rules, so the members can be compared with what the
  // document says.
  auto full = read_manifest_json(R"({
    "format": 1, "version": "1.4.2", "generated": "now", "baseUrl": "files", "notes": "n",
    "required": true, "delete": ["a"], "protect": ["p/**"], "seed": ["s"], "sync": ["y"],
    "dirs": ["d"], "overlays": ["o.json"],
    "launcher": {"version": "1.2.18", "url": "u", "sha256": "h", "size": 5, "notes": "ln",
                 "required": true, "extra": 1},
    "files": [{"path": "tidal\\x.pck", "size": 10, "sha256": ")" +
                                 kHash + R"(", "url": "x.gz",
               "enc": "GZIP", "encSize": 4, "encSha256": ")" +
                                 kHash + R"(", "optional": true,
               "chunk": 4, "chunks": [")" +
                                 kHash + R"(", "bad"]}]})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->format, 1u);
  EXPECT_EQ(full->version, "1.4.2");
  EXPECT_EQ(full->delete_paths, std::vector<std::string>{"a"});
  EXPECT_EQ(full->overlays, std::vector<std::string>{"o.json"});
  ASSERT_TRUE(full->launcher);
  EXPECT_EQ(full->launcher->size, 5u);
  EXPECT_TRUE(full->launcher->required);
  ASSERT_EQ(full->files.size(), 1u);
  const FileEntry& e = full->files[0];
  EXPECT_EQ(e.size, 10u);
  // The document says "GZIP": the encoding is recognised in any case.
  EXPECT_TRUE(e.is_gzip());
  EXPECT_EQ(e.enc_size(), 4u);
  EXPECT_TRUE(e.optional);
  // The unreadable hash "bad" keeps its place as an invalid digest. A chunk hash belongs to a
  // chunk by its index, so leaving one out would shift those after it.
  ASSERT_EQ(e.chunks().size(), 2u);
  EXPECT_TRUE(e.chunks()[0].valid);
  EXPECT_FALSE(e.chunks()[1].valid);
  // null is accepted for the launcher, though a null version makes the document invalid.
  EXPECT_TRUE(read_manifest_json(R"({"launcher": null})"));
}

// The parsed paths live in the manifest's block of paths. A moved manifest keeps them; a copied
// manifest, and an entry copied out of one, own copies that outlive the original.
TEST(ManifestParse, EntryPathsOutliveTheirDocumentOnlyAsCopies) {
  const std::string text = R"({"files": [{"path": "tidal\\a.pck", "sha256": ")" + kHash +
                           R"("}, {"path": "b\\c\\d.pck", "sha256": ")" + kHash + R"("}]})";
  auto parsed = parse_manifest(text, kManifestUrl);
  ASSERT_TRUE(parsed) << parsed.error();
  // Held by pointer so that the original can be destroyed at a chosen point, while the moved and
  // copied manifests live on.
  auto original = std::make_unique<Manifest>(std::move(*parsed));
  ASSERT_EQ(original->files.size(), 2u);
  EXPECT_TRUE(original->files[0].path.in_block());
  EXPECT_EQ(original->files[1].path, "b/c/d.pck");

  Manifest moved = std::move(*original);
  Manifest copied = moved;
  // Copying a single entry must give it a path of its own, just as copying the whole manifest
  // does.
  FileEntry entry = moved.files[0];
  EXPECT_TRUE(moved.files[0].path.in_block());
  EXPECT_FALSE(copied.files[0].path.in_block());
  EXPECT_FALSE(entry.path.in_block());
  original.reset();
  { Manifest gone = std::move(moved); }
  // The block of paths went with `gone` above. From here on only the copies may be read; the
  // entries of `moved` have been moved away.
  EXPECT_EQ(copied.files[0].path, "tidal/a.pck");
  EXPECT_EQ(copied.files[1].path, "b/c/d.pck");
  EXPECT_EQ(entry.path, "tidal/a.pck");

  // Assigning over a path, its own text included, and the empty path.
  entry.path = std::string_view(entry.path).substr(6);
  // "tidal/" is six characters long, so the assigned view pointed into the very path being
  // replaced.
  EXPECT_EQ(entry.path, "a.pck");
  entry.path = "";
  EXPECT_TRUE(entry.path.empty());
  EXPECT_EQ(FileEntry{}.path, "");
}

// The file base address every entry holds: equal texts are one string, made on any thread, and
// it stays readable after every entry that held it is gone.
TEST(ManifestParse, FileBasesAreSharedTexts) {
  const std::string* first = nullptr;
  {
    FileEntry a;
    // Joined at run time, so the match with the literal in the thread below rests on equal text
    // and not on a shared literal.
    a.base = SharedText(std::string("https://p.test/shared/") + "base");
    // The pointer is used after `a` is gone, which is allowed only because a shared text outlives
    // its holders.
    first = &a.file_base();
  }
  const std::string* from_thread = nullptr;
  // The thread's SharedText is a temporary that ends with the statement, and join makes the
  // pointer it stored visible here. Comparing addresses, not texts, proves that there is one
  // string.
  std::thread([&] { from_thread = &*SharedText("https://p.test/shared/base"); }).join();
  EXPECT_EQ(from_thread, first);
  EXPECT_EQ(*first, "https://p.test/shared/base");
  const SharedText other("https://p.test/other");
  EXPECT_EQ(*other, "https://p.test/other");
  EXPECT_FALSE(SharedText());
  // An entry without a base gives an empty text, so callers need no check before file_base().
  EXPECT_EQ(FileEntry{}.file_base(), "");
}

TEST(ManifestParse, SyntaxAndTypeErrorsRejectTheWholeDocument) {
  // The texts cover broken syntax, a top level that is no object, known members of the wrong type
  // and numbers out of range: 4294967296 is 2^32, one too many for format, and
  // 18446744073709551616 is 2^64, one too many for size. A fault deep inside one entry refuses
  // everything, unlike the empty entry {} above, which is merely dropped.
  for (const char* text : {"",
                           "[]",
                           "\"text\"",
                           "{",
                           R"({"files": [}])",
                           R"({"format": -1})",
                           R"({"format": 1.0})",
                           R"({"format": 4294967296})",
                           R"({"version": 3})",
                           R"({"version": null})",
                           R"({"files": {}})",
                           R"({"files": [1]})",
                           R"({"files": [{"size": "1"}]})",
                           R"({"files": [{"size": 18446744073709551616}]})",
                           R"({"files": [{"chunks": [1]}]})",
                           R"({"delete": "x"})",
                           R"({"delete": [null]})",
                           R"({"required": "yes"})",
                           R"({"launcher": []})",
                           R"({"launcher": {"size": -1}})",
                           R"({} {})"}) {
    auto m = parse_manifest(text, kManifestUrl);
    ASSERT_FALSE(m) << text;
    EXPECT_EQ(m.error(), "manifest.json is not valid JSON") << text;
  }
}

TEST(ManifestParse, FormatTwoAndAboveIsRefused) {
  EXPECT_TRUE(parse_manifest(R"({"format": 1})", kManifestUrl));
  auto m = parse_manifest(R"({"format": 2})", kManifestUrl);
  ASSERT_FALSE(m);
  // The number after the bar is the format the document asked for.
  EXPECT_EQ(m.error(), "err.manifestTooNew|2");
}

TEST(ManifestRules, ResolveFileBase) {
  struct Case {
    const char* doc;
    const char* base_url;
    const char* out;
  } cases[] = {
      {"https://patch.test/gh/a/manifest.json", "", "https://patch.test/gh/a"},
      {"https://patch.test/gh/a/manifest.json", "files/", "https://patch.test/gh/a/files"},
      {"https://patch.test/gh/a/manifest.json", "/files//", "https://patch.test/gh/a/files"},
      {"https://patch.test/gh/a/manifest.json", "https://cdn.test/gh/", "https://cdn.test/gh"},
      {"https://patch.test/gh/a/manifest.json", "http://cdn.test/x//", "http://cdn.test/x"},
      {"https://patch.test/gh/a/manifest.json", "HTTPS://cdn.test/y", "HTTPS://cdn.test/y"},
      {"https://patch.test/gh/a/manifest.json", "httpdocs/", "https://patch.test/gh/a/httpdocs"},
      {"https://patch.test/gh/a/manifest.json", "http", "https://patch.test/gh/a/http"},
      {"https://patch.test/gh/a/", "files", "https://patch.test/gh/a/files"},
      {"manifest.json", "", "manifest.json"},  // no slash: the whole address
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_file_base(c.doc, c.base_url), c.out) << c.doc << " + " << c.base_url;
  }
}

TEST(ManifestRules, FileUrlPercentEncodesEachSegment) {
  // Backslashes become slashes, one slash joins base and path, and the bytes of each segment
  // outside letters, digits and - _ . ~ are written as %XX. Encoding goes by byte, so the two
  // bytes D0 B9 give %D0%B9. A percent sign is encoded too, "100%" to 100%25, so paths must be
  // passed in unencoded. A full http or https address is returned as it stands, its space
  // included.
  struct Case {
    const char* base;
    const char* s;
    const char* out;
  } cases[] = {
      {"https://p.test/f", "tidal\\Some File#1.pck", "https://p.test/f/tidal/Some%20File%231.pck"},
      {"https://p.test/f/", "/a/b.dds", "https://p.test/f/a/b.dds"},
      {"https://p.test/f", "a//b", "https://p.test/f/a//b"},  // empty segments stay
      {"https://p.test/f", "A-z_0.9~", "https://p.test/f/A-z_0.9~"},
      {"https://p.test/f", "\xD0\xB9?x=1&y", "https://p.test/f/%D0%B9%3Fx%3D1%26y"},
      {"https://p.test/f", "100%", "https://p.test/f/100%25"},
      {"https://p.test/f", "https://other.test/x y", "https://other.test/x y"},
      {"https://p.test/f", "http://other.test/x", "http://other.test/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(file_url(c.base, c.s), c.out) << c.s;
}

TEST(ManifestRules, ValidateEntriesDropsInvalidAndRepeatedPaths) {
  // Builds an entry as the parser might leave it. Digest::parse turns unusable text into an
  // invalid digest, so the faulty hashes get as far as validate_entries.
  auto entry = [](std::string path, std::string sha, std::string enc = "",
                  std::uint64_t enc_size = 0, std::string enc_sha = "") {
    FileEntry e;
    e.path = std::move(path);
    e.sha256 = Digest::parse(sha);
    e.transfer.edit().enc = std::move(enc);
    e.transfer.edit().enc_size = enc_size;
    e.transfer.edit().enc_sha256 = Digest::parse(enc_sha);
    return e;
  };
  std::string upper(64, 'A');
  // Five of the eleven are invalid (the blank path, the two bad hashes and the two incomplete gzip
  // entries) and two repeat the first path, which leaves four.
  std::vector<FileEntry> entries{
      entry("tidal\\a.pck", upper),            // kept, upper-case hash
      entry("  ", kHash),                      // blank path
      entry("b", std::string(63, 'a')),        // 63 digits
      entry("c", std::string(63, 'a') + "g"),  // not hex
      entry("d.gz", kHash, "gzip", 0, kHash),  // gzip without encSize
      entry("e.gz", kHash, "Gzip", 5, "xyz"),  // gzip without encSha256
      entry("f", kHash, "br", 0, ""),          // other encodings are not checked
      entry("g.gz", kHash, "gzip", 5, kHash),  // complete gzip entry
      entry("TIDAL/A.pck", kHash),             // same file as the first, other case
      entry("./tidal//a.pck", kHash),          // same file again
      entry("tidal/a.pck.bak", kHash),
  };
  // The counts are also reported on stderr, so the capture has to start before the call and end
  // right after it.
  testing::internal::CaptureStderr();
  EntryValidation v = validate_entries(entries, "https://p.test/base", true);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(v.invalid, 5u);
  EXPECT_EQ(v.duplicates, 2u);
  EXPECT_NE(err.find("5 manifest entries without a valid sha256"), std::string::npos) << err;
  EXPECT_NE(err.find("2 manifest entries whose path repeats an earlier entry"), std::string::npos)
      << err;
  // The survivors keep their order, and of several spellings of one path the first stays. Its path
  // is stored with forward slashes.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].path, "tidal/a.pck");
  EXPECT_EQ(entries[0].sha256.hex(), std::string(64, 'a'));
  EXPECT_EQ(entries[1].path, "f");
  EXPECT_EQ(entries[2].path, "g.gz");
  // Paths are compared whole: this one merely begins like the first.
  EXPECT_EQ(entries[3].path, "tidal/a.pck.bak");
  for (const FileEntry& e : entries) {
    EXPECT_EQ(e.file_base(), "https://p.test/base");
    // The third argument of validate_entries ends up in each kept entry.
    EXPECT_TRUE(e.overlay);
  }
}

// Chunk hashes cost a digest per chunk in memory and in the hash cache: a tiny chunk, or a list
// longer than the file has chunks, is not used (the entry stays, without chunk hashes).
TEST(ManifestRules, ChunkHashesTooFineOrTooManyAreIgnored) {
  const std::uint64_t kMin = kMinChunkSize;
  struct Case {
    const char* name;
    std::uint64_t size;
    std::uint64_t chunk;
    std::size_t listed;
    bool kept;
  };
  // A size of 5 * kMin / 2 is two and a half chunks, so up to three hashes are accepted and a
  // fourth is too many; a shorter list is kept. With kMin - 1 the four hashes are fewer than the
  // file has chunks, so only the chunk size can be the reason for refusal. An empty file has no
  // chunks, so even one hash is too many.
  const Case cases[] = {
      {"every chunk listed", 5 * kMin / 2, kMin, 3, true},
      {"fewer listed than the file has", 5 * kMin / 2, kMin, 2, true},
      {"one more than the file has", 5 * kMin / 2, kMin, 4, false},
      {"one byte per chunk", 32 * 1024 * 1024, 1, 100, false},
      {"just below the smallest chunk", 4 * kMin, kMin - 1, 4, false},
      {"a list without a chunk size", kMin, 0, 1, false},
      {"hashes for an empty file", 0, kMin, 1, false},
  };
  std::vector<FileEntry> entries;
  for (const Case& c : cases) {
    FileEntry e;
    // The case name serves as the path. The names differ, so no entry is dropped as a repeat and
    // indexes still match the cases.
    e.path = c.name;
    e.size = c.size;
    e.sha256 = Digest::parse(kHash);
    e.transfer.edit().chunk = c.chunk;
    e.transfer.edit().chunks.assign(c.listed, Digest::parse(kHash));
    entries.push_back(std::move(e));
  }
  testing::internal::CaptureStderr();
  EntryValidation v = validate_entries(entries, "https://p.test/base", false);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(v.unchunked, 5u);
  EXPECT_NE(err.find("ignored the chunk hashes of 5 manifest entries"), std::string::npos) << err;
  ASSERT_EQ(entries.size(), std::size(cases));  // no entry is dropped for its chunk hashes
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Size and list are cleared together: a refused entry reports a chunk size of 0 as well as no
    // hashes.
    EXPECT_EQ(entries[i].chunk(), c.kept ? c.chunk : 0) << c.name;
    EXPECT_EQ(entries[i].chunks().size(), c.kept ? c.listed : 0) << c.name;
  }
}

TEST(ManifestRules, GuildIconSet) {
  // The whole path has to match, in any case: the iconset folder, then two numbers joined by one
  // underscore, then .dds. Ten digits pass and eleven do not. Anything before the folder, between
  // it and the name or after .dds is refused, so a path with ../ cannot count as an icon.
  struct Case {
    const char* path;
    bool icon;
  } cases[] = {
      {"tidal/surfaces/iconset/12_345.dds", true},
      {"TIDAL/Surfaces/IconSet/12_345.DDS", true},
      {"tidal/surfaces/iconset/1234567890_1234567890.dds", true},
      {"tidal/surfaces/iconset/12345678901_1.dds", false},  // eleven digits
      {"tidal/surfaces/iconset/12_.dds", false},
      {"tidal/surfaces/iconset/_1.dds", false},
      {"tidal/surfaces/iconset/1_2_3.dds", false},
      {"tidal/surfaces/iconset/1a_2.dds", false},
      {"tidal/surfaces/iconset/1_2.dds.exe", false},
      {"tidal/surfaces/iconset/sub/1_2.dds", false},
      {"x/tidal/surfaces/iconset/1_2.dds", false},
      {"tidal/surfaces/iconset/../../x/1_2.dds", false},
      {"tidal/surfaces/1_2.dds", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_guild_icon(c.path), c.icon) << c.path;
}

TEST(Signature, VerifiesExactBytesWithStrictBase64) {
  auto pair = ed25519_generate();
  ASSERT_TRUE(pair);
  const std::string text = "{\"version\":\"1\"}\n";
  std::string sig = base64_encode(*ed25519_sign(pair->private_key, text));
  std::string key = base64_encode(pair->public_key);

  EXPECT_TRUE(verify_manifest_signature(text, sig, key));
  EXPECT_TRUE(verify_manifest_signature(text, sig + "\n", "  " + key + "\n"));  // trimmed
  // True only for the expected error text, so a failure of another kind does not pass as a refused
  // signature.
  auto bad = [&](std::string_view t, std::string_view s, std::string_view k) {
    auto st = verify_manifest_signature(t, s, k);
    return !st && st.error() == "err.badSignature";
  };
  EXPECT_TRUE(bad("{\n  \"version\": \"1\"\n}\n", sig, key));  // re-indented after signing
  EXPECT_TRUE(bad(text, "", key));
  // The signature without its first byte is still correct Base64 but decodes to 63 bytes, where
  // Ed25519 needs 64.
  EXPECT_TRUE(bad(text, base64_encode(ed25519_sign(pair->private_key, text)->substr(1)), key));
  EXPECT_TRUE(bad(text, sig.substr(0, 40) + "\n" + sig.substr(40), key));  // inner white space
  EXPECT_TRUE(bad(text, "!" + sig.substr(1), key));
  EXPECT_TRUE(bad(text, sig, ""));
  // Likewise a key of 31 bytes where 32 are needed.
  EXPECT_TRUE(bad(text, sig, base64_encode(pair->public_key.substr(1))));
  EXPECT_TRUE(bad(text, sig, base64_encode(std::string(32, '\0'))));  // unusable key

  // The built-in key, and in a dev build the override the tests and the demo use.
  std::string builtin = manifest_key_text();
  // 32 bytes make 44 Base64 characters, padding included. The line feed is part of the text, so it
  // is trimmed before decoding.
  EXPECT_EQ(builtin.size(), 45u);  // 44 Base64 characters and a line feed
  EXPECT_EQ(base64_decode(trim(builtin))->size(), 32u);
  // Declared outside the block so that the text read under the override can be compared after
  // `env` is gone.
  std::string overridden;
  {
    tl::test::EnvOverride env;
    env.set("TARVEL_DEV_MANIFEST_KEY", key);
    overridden = manifest_key_text();
  }
#if defined(TARVEL_DEV_OVERRIDES)
  // Only a build with TARVEL_DEV_OVERRIDES takes the key from the environment; in any other the
  // variable must change nothing.
  EXPECT_EQ(overridden, key);
#else
  EXPECT_EQ(overridden, builtin);
#endif
}

// A real release's manifest runs to megabytes: the whole document is signed and verified, not a
// prefix of it, whatever its size.
TEST(Signature, VerifiesADocumentOfAnySize) {
  auto pair = ed25519_generate();
  ASSERT_TRUE(pair);
  std::string key = base64_encode(pair->public_key);
  // One byte below 64 KiB, exactly 64 KiB, and 1 MiB.
  for (std::size_t size : {65535u, 65536u, 1u << 20}) {
    SCOPED_TRACE(size);
    std::string text(size, ' ');
    text.front() = '{';
    text.back() = '}';
    std::string sig = base64_encode(*ed25519_sign(pair->private_key, text));
    EXPECT_TRUE(verify_manifest_signature(text, sig, key));
    // One changed byte in the middle must break the signature. A line feed in place of a space
    // means the same in JSON, so this also shows that the bytes are signed and not the parsed
    // content.
    text[size / 2] = '\n';
    auto changed = verify_manifest_signature(text, sig, key);
    EXPECT_FALSE(changed);
  }
}

}  // namespace
}  // namespace tl::update
