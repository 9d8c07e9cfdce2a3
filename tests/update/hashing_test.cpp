/*
 * Runs hash_file and file_meta on real files in a temporary folder and compares the answers with
 * fixed digests, with digests of the same text held in memory and with fixed time stamps. The
 * hashing tests look at one call from several sides: the digest of the whole file, the digests of
 * its chunks, the progress counter and the cancel flag, the last two being atomics shared with a
 * second thread. The metadata test checks the same refusal of folders and links for file_meta.
 */
#include "update/hashing.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/file_times.hpp"
#include "support/links.hpp"
#include "update/file_meta.hpp"
#include "update_fixture.hpp"

namespace tl::update {
namespace {

using test::digest_of;
using test::TempDir;
using test::write_text;

// Byte i is the low byte of i * 131 + i / 7: byte 1 is 131, byte 7 is 918 & 0xFF = 150. The
// sequence repeats every 896 bytes, which does not divide the 768 KiB chunk, so neighbouring
// chunks differ and a shifted or swapped chunk shows in its digest.
std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

TEST(HashFile, KnownVectorsAndChunkBoundaries) {
  TempDir tmp;
  write_text(tmp.path() / "abc", "abc");
  // A chunk size of 0 asks for the digest of the whole file alone.
  auto abc = hash_file(tmp.path() / "abc", 0);
  ASSERT_TRUE(abc) << abc.error();
  EXPECT_EQ(abc->sha256.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(abc->chunks.empty());
  EXPECT_EQ(abc->bytes, 3u);

  write_text(tmp.path() / "empty", "");
  auto empty = hash_file(tmp.path() / "empty", 4);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->sha256.hex(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(empty->chunks.empty());

  // Chunks that straddle the 1 MiB reads: 2.5 chunks give 3 hashes, exactly 2 give 2.
  const std::size_t chunk = 768 * 1024;
  // The expected count is the size divided by the chunk size, rounded up: chunk + 1 bytes give two
  // hashes, the second over a single byte.
  struct Case {
    std::size_t size;
    std::size_t chunks;
  } cases[] = {{chunk * 5 / 2, 3}, {chunk * 2, 2}, {1, 1}, {chunk, 1}, {chunk + 1, 2}};
  for (const Case& c : cases) {
    std::string content = pattern(c.size);
    write_text(tmp.path() / "f", content);
    // Starting at 5 shows that hash_file adds to the counter instead of overwriting it.
    std::atomic<std::uint64_t> progress{5};
    auto r = hash_file(tmp.path() / "f", chunk, &progress);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(same_digest(r->sha256, digest_of(content)));
    EXPECT_EQ(r->bytes, c.size);
    EXPECT_EQ(progress.load(), 5 + c.size);
    ASSERT_EQ(r->chunks.size(), c.chunks) << c.size;
    for (std::size_t i = 0; i < c.chunks; ++i) {
      // substr stops at the end of the text, so the last hash covers just what is left: 393216
      // bytes for the file of 2.5 chunks.
      EXPECT_TRUE(
          same_digest(r->chunks[i], digest_of(std::string_view(content).substr(i * chunk, chunk))))
          << c.size << " chunk " << i;
    }
  }
}

TEST(HashFile, ErrorsAreTheSystemsTextAndLinksAreNotFollowed) {
  TempDir tmp;
  auto missing = hash_file(tmp.path() / "nope", 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  EXPECT_FALSE(hash_file(tmp.path(), 0));  // a folder

  // GTEST_SKIP returns from the test, so the checks that need no link come first.
  if (!tl::test::links_show_as_links())
    GTEST_SKIP() << "the link to a file: " << tl::test::kWineLinks;
  write_text(tmp.path() / "real", "x");
  tl::test::make_file_link(tmp.path() / "real", tmp.path() / "link");
  EXPECT_FALSE(hash_file(tmp.path() / "link", 0));
}

TEST(HashFile, CancellationEndsWithinOneRead) {
  TempDir tmp;
  std::string content = pattern(8 * kHashReadSize);
  write_text(tmp.path() / "big", content);
  std::atomic<bool> cancel{true};
  std::atomic<std::uint64_t> progress{0};
  auto r = hash_file(tmp.path() / "big", 0, &progress, &cancel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "err.cancelled");
  EXPECT_EQ(progress.load(), 0u);

  // Set while hashing: after the flag is set, at most the read in progress is finished.
  std::string large = pattern(24 * kHashReadSize);
  write_text(tmp.path() / "large", large);
  cancel = false;
  std::atomic<std::uint64_t> counted{0};
  std::uint64_t at_cancel = 0;
  std::thread watcher([&] {
    while (counted.load() < 2 * kHashReadSize) std::this_thread::yield();
    at_cancel = counted.load();
    cancel = true;
  });
  auto r2 = hash_file(tmp.path() / "large", 0, &counted, &cancel);
  // Joined before the assertion, which may return, and before at_cancel is read: it is a plain
  // integer the watcher writes.
  watcher.join();
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error(), "err.cancelled");
  EXPECT_LE(counted.load(), at_cancel + kHashReadSize);
}

TEST(FileMeta, OnlyRegularFilesExist) {
  TempDir tmp;
  write_text(tmp.path() / "f", "12345");
  tl::test::set_write_time(tmp.path() / "f", fs::file_time_type::clock::from_sys(
                                                 std::chrono::sys_time<std::chrono::milliseconds>(
                                                     std::chrono::milliseconds(1700000000123))));
  auto meta = file_meta(tmp.path() / "f");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->size, 5u);
  EXPECT_EQ(meta->mtime_ms, 1700000000123u);

  EXPECT_FALSE(file_meta(tmp.path()));
  EXPECT_FALSE(file_meta(tmp.path() / "missing"));
  EXPECT_FALSE(node_exists(tmp.path() / "missing"));

  write_text(tmp.path() / "old", "x");
  // 100 seconds before 1970. The unsigned mtime_ms cannot hold that, so 0 is expected and not a
  // huge wrapped number.
  tl::test::set_write_time(
      tmp.path() / "old",
      fs::file_time_type::clock::from_sys(
          std::chrono::sys_time<std::chrono::seconds>(std::chrono::seconds(-100))));
  EXPECT_EQ(file_meta(tmp.path() / "old")->mtime_ms, 0u);

  if (!tl::test::links_show_as_links())
    GTEST_SKIP() << "the link to a file: " << tl::test::kWineLinks;
  tl::test::make_file_link(tmp.path() / "f", tmp.path() / "link");
  EXPECT_FALSE(file_meta(tmp.path() / "link"));
  // node_exists sees the link itself, which file_meta refuses.
  EXPECT_TRUE(node_exists(tmp.path() / "link"));
}

}  // namespace
}  // namespace tl::update
