// Gzip-encoded entries: decoded into ".ghraw", verified after decoding, retried when corrupt,
// and a stream that decodes to more than the entry's size stopped at that size.

#include <gtest/gtest.h>

#include "download_world.hpp"

namespace tl::update::test {
namespace {

using Kind = ItemOutcome::Kind;

TEST(GzipDownload, VerifiedAfterDecodingWithHashesOfTheDecodedBytes) {
  DownloadWorld w;
  std::string content = std::string(200000, 'a') + sample_bytes(50000, 8);
  FileEntry& e = w.publish_gzip("tidal/a.pck", content);
  ASSERT_LT(e.enc_size(), content.size());
  w.progress.set_totals(1, e.enc_size());
  ItemOutcome out = w.download(DownloadWorld::full(e));
  ASSERT_EQ(out.kind, Kind::kInstalled) << out.cause;
  EXPECT_EQ(w.installed("tidal/a.pck"), content);
  EXPECT_FALSE(w.exists("tidal/a.pck.ghdl"));
  EXPECT_FALSE(w.exists("tidal/a.pck.ghraw"));
  EXPECT_EQ(w.bytes_done(), e.enc_size());
  EXPECT_EQ(w.file_requests("tidal/a.pck.gz").size(), 1u);
  auto cached = w.cached("tidal/a.pck");
  ASSERT_TRUE(cached);
  EXPECT_TRUE(same_digest(cached->sha256, e.sha256));
  EXPECT_EQ(cached->size, content.size());
}

TEST(GzipDownload, CorruptStreamIsRetried) {
  DownloadWorld w;
  std::string content = sample_bytes(100000, 9);
  FileEntry& e = w.publish_gzip("a.pck", content);
  fixture::Fault f;
  f.corrupt_at = e.enc_size() / 2;
  f.times = 1;
  w.server.set_fault("/files/", f);
  ItemOutcome out = w.download(DownloadWorld::full(e));
  ASSERT_EQ(out.kind, Kind::kInstalled) << out.cause;
  EXPECT_EQ(out.retries, 1u);
  EXPECT_EQ(w.installed("a.pck"), content);
  EXPECT_EQ(w.file_requests("a.pck.gz").size(), 2u);
}

TEST(GzipDownload, BombIsStoppedAtTheEntrysSize) {
  DownloadWorld w;
  // 64 MiB of zeros packs into about 64 KiB; the manifest says the file has 1000 bytes.
  std::string bomb = gzip_bytes(std::string(64u << 20, '\0'));
  write_text(w.served / "a.pck.gz", bomb);
  FileEntry& e = w.publish("a.pck", std::string(1000, '\0'));
  auto& t = e.transfer.edit();
  t.url = "a.pck.gz";
  t.enc = "GZip";
  t.enc_size = bomb.size();
  ItemOutcome out = w.download(DownloadWorld::full(e));
  EXPECT_EQ(out.kind, Kind::kFailed);
  EXPECT_EQ(out.retries, 3u);
  // Decoding stopped at its first output buffer (256 KiB) instead of writing 64 MiB.
  EXPECT_EQ(out.cause, "err.sizeMismatch|256.0 KB|1000 B");
  EXPECT_FALSE(w.exists("a.pck.ghraw"));
  EXPECT_FALSE(w.exists("a.pck.ghdl"));
  EXPECT_FALSE(w.exists("a.pck"));
}

TEST(GzipDownload, TruncatedOrGarbageStreamFailsAndIsNotInstalled) {
  for (bool truncated : {true, false}) {
    SCOPED_TRACE(truncated);
    DownloadWorld w;
    std::string content = sample_bytes(20000, 10);
    FileEntry& e = w.publish_gzip("a.pck", content);
    std::string packed = read_text(w.served / "a.pck.gz");
    write_text(w.served / "a.pck.gz",
               truncated ? packed.substr(0, packed.size() / 2) : std::string(packed.size(), 'x'));
    e.transfer.edit().enc_size = truncated ? packed.size() / 2 : packed.size();
    ItemOutcome out = w.download(DownloadWorld::full(e));
    EXPECT_EQ(out.kind, Kind::kFailed);
    EXPECT_EQ(out.retries, 3u);
    EXPECT_FALSE(out.cause.starts_with("err.")) << out.cause;  // the decoder's own text
    EXPECT_FALSE(w.exists("a.pck"));
    EXPECT_FALSE(w.exists("a.pck.ghraw"));
  }
}

}  // namespace
}  // namespace tl::update::test
