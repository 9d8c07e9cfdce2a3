#include "update/manifest_fetch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "base/crypto.hpp"
#include "update_fixture.hpp"

namespace tl::update {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;

const std::string kUrl = "https://p.test/gh/manifest.json";

struct Signer {
  Ed25519KeyPair pair = *ed25519_generate();
  std::string key() const { return base64_encode(pair.public_key); }
  std::string sign(const std::string& text) const {
    return base64_encode(*ed25519_sign(pair.private_key, text)) + "\n";
  }
};

TEST(FetchManifest, VerifiesParsesAndResolvesTheFileBase) {
  Signer s;
  FakeServer server;
  std::string text = R"({"format": 1, "version": "7", "baseUrl": "files/", "files": [{"path":
      "tidal\\a b.pck", "size": 1, "sha256": ")" +
                     std::string(64, 'A') + R"("}]})";
  server.put(kUrl, text);
  server.put(kUrl + ".sig", s.sign(text));
  auto m = fetch_manifest(kUrl, server.fetcher(), s.key(), 0ms);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "7");
  ASSERT_EQ(m->files.size(), 1u);
  EXPECT_EQ(m->files[0].path, "tidal/a b.pck");
  EXPECT_EQ(m->files[0].file_base(), "https://p.test/gh/files");
  EXPECT_EQ(server.requests(kUrl), 1);
  EXPECT_EQ(server.cap(kUrl), 64u * 1024 * 1024);
  EXPECT_EQ(server.cap(kUrl + ".sig"), 4096u);
}

// The text of a large manifest is given back as the parse passes through it: every entry must
// still come out whole, the last ones included (read after most of the text was dropped).
TEST(FetchManifest, ALargeManifestParsesWholeWhileItsTextIsDropped) {
  Signer s;
  FakeServer server;
  constexpr int kFiles = 40000;  // about 5 MB of text
  std::string text = R"({"version": "big", "files": [)";
  for (int i = 0; i < kFiles; ++i) {
    if (i > 0) text += ',';
    text += R"({"path": "tidal\\d)" + std::to_string(i % 97) + "/f" + std::to_string(i) +
            R"(.pck", "size": )" + std::to_string(i) + R"(, "sha256": ")" +
            std::string(64, "0123456789abcdef"[i % 16]) + R"("})";
  }
  text += R"(], "dirs": ["tidal/last"]})";
  server.put(kUrl, text);
  server.put(kUrl + ".sig", s.sign(text));
  auto m = fetch_manifest(kUrl, server.fetcher(), s.key(), 0ms);
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->files.size(), static_cast<std::size_t>(kFiles));
  for (int i : {0, 1, 2047, 2048, 20000, kFiles - 1}) {
    const FileEntry& e = m->files[static_cast<std::size_t>(i)];
    EXPECT_EQ(e.path, "tidal/d" + std::to_string(i % 97) + "/f" + std::to_string(i) + ".pck");
    EXPECT_EQ(e.size, static_cast<std::uint64_t>(i));
    EXPECT_EQ(e.sha256.hex(), std::string(64, "0123456789abcdef"[i % 16]));
  }
  EXPECT_EQ(m->dirs, std::vector<std::string>{"tidal/last"});
}

TEST(FetchManifest, ASignatureThatFailsOnceIsRetriedAfterThePause) {
  Signer s;
  FakeServer server;
  std::string old_text = R"({"version": "1"})";
  std::string new_text = R"({"version": "2"})";
  // The manifest was replaced between the two downloads: old text, new signature.
  server.queue(kUrl, old_text);
  server.put(kUrl, new_text);
  server.put(kUrl + ".sig", s.sign(new_text));
  auto start = std::chrono::steady_clock::now();
  auto m = fetch_manifest(kUrl, server.fetcher(), s.key());
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "2");
  EXPECT_EQ(server.requests(kUrl), 2);
  EXPECT_GE(waited, 1500ms);
}

TEST(FetchManifest, Failures) {
  Signer s;
  Signer other;
  FakeServer server;
  std::string text = R"({"format": 2})";
  server.put(kUrl, text);

  auto no_sig = fetch_manifest(kUrl, server.fetcher(), s.key(), 0ms);
  EXPECT_EQ(no_sig.error(), "err.noSignature");
  EXPECT_EQ(server.requests(kUrl), 2);  // retried once

  server.put(kUrl + ".sig", other.sign(text));
  EXPECT_EQ(fetch_manifest(kUrl, server.fetcher(), s.key(), 0ms).error(), "err.badSignature");

  server.put(kUrl + ".sig", s.sign(text));
  EXPECT_EQ(fetch_manifest(kUrl, server.fetcher(), s.key(), 0ms).error(), "err.manifestTooNew|2");

  server.put(kUrl, "not json");
  server.put(kUrl + ".sig", s.sign("not json"));
  EXPECT_EQ(fetch_manifest(kUrl, server.fetcher(), s.key(), 0ms).error(),
            "manifest.json is not valid JSON");

  FakeServer empty;
  EXPECT_EQ(fetch_manifest(kUrl, empty.fetcher(), s.key(), 0ms).error(),
            "err.httpStatus|" + kUrl + "|404");
}

// A cancel ends the fetch at once, the signature retry and its pause included; an answer too
// long for its document is reported as that document being unusable, not as an unreachable
// server.
TEST(FetchManifest, CancelAndOversizedAnswers) {
  Signer s;
  const std::string text = R"({"version": "1"})";
  const std::string sig_url = kUrl + ".sig";
  struct Case {
    const char* name;
    std::string manifest_error;   // what fetching the manifest gives; "": the text
    std::string signature_error;  // what fetching the signature gives; "": a valid one
    bool cancel_during_signature;
    std::string error;
    int manifest_requests;
  };
  const Case cases[] = {
      {"manifest too large", kAnswerTooLarge, "", false, "manifest.json is not valid JSON", 1},
      {"signature too large", "", kAnswerTooLarge, false, "err.badSignature", 2},
      {"manifest cancelled", "err.cancelled", "", false, "err.cancelled", 1},
      {"signature cancelled", "", "err.cancelled", false, "err.cancelled", 1},
      {"cancelled before the pause", "", "err.httpStatus|x|404", true, "err.cancelled", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> cancel{false};
    int manifest_requests = 0;
    FetchText fetch = [&](const std::string& url, std::uint64_t) -> Result<std::string> {
      if (url == kUrl) {
        ++manifest_requests;
        if (!c.manifest_error.empty()) return plain_error(c.manifest_error);
        return text;
      }
      EXPECT_EQ(url, sig_url);
      if (c.cancel_during_signature) cancel = true;
      if (!c.signature_error.empty()) return plain_error(c.signature_error);
      return s.sign(text);
    };
    auto start = std::chrono::steady_clock::now();
    // A long pause where none may be waited, none where the retry is expected.
    auto pause = c.manifest_requests == 1 ? std::chrono::milliseconds(10s) : 0ms;
    auto m = fetch_manifest(kUrl, fetch, s.key(), pause, &cancel);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), c.error);
    EXPECT_EQ(manifest_requests, c.manifest_requests);
    if (c.manifest_requests == 1) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
  }
}

}  // namespace
}  // namespace tl::update
