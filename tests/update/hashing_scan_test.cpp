// The pass over a file that hashing rests on: long stretches are mapped and hashed in place,
// short ones read; the bytes handed over must be the file's whatever mix of the two a size gives,
// and a file changed under the pass must end it cleanly.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <span>
#include <thread>

#include "platform/game_folder.hpp"
#include "support/test_bytes.hpp"
#include "update/hashing.hpp"
#include "update_fixture.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tl::update {
namespace {

using test::digest_of;
using test::TempDir;
using test::write_text;
using tl::test::test_bytes;

constexpr std::size_t kMiB = 1024 * 1024;

// The whole scan of `file`, each piece given to `look` before the cursor moves on: the bytes
// handed over, or the scan's error.
platform::SystemResult<std::uint64_t> scan_pieces(
    platform::GameFile& file, std::vector<char>& buffer,
    const std::function<void(std::span<const char>)>& look) {
  platform::ScanCursor cursor = file.scan_cursor_at(0, UINT64_MAX, kHashReadSize, buffer);
  std::uint64_t done = 0;
  while (true) {
    auto piece = cursor.next();
    if (!piece) return piece.error();
    if (piece->empty()) return done;
    look(*piece);
    done += piece->size();
  }
}

platform::GameFile open_in(const fs::path& root, const std::string& name) {
  auto folder = platform::GameFolder::open(root);
  EXPECT_TRUE(folder);
  auto file = folder->open_file(name, platform::FileOpen::kRead);
  EXPECT_TRUE(file) << file.error().message();
  return std::move(*file);
}

// Sizes on both sides of where mapping starts and of the 8 MiB windows, with tails that are read:
// the whole-file and chunk hashes are those of the bytes, every time.
TEST(HashScan, EverySizeGivesTheBytesHashes) {
  TempDir tmp;
  const std::size_t chunk = 1000 * 1000;  // not a multiple of the page size
  const std::size_t sizes[] = {
      0, 1, 256 * 1024 - 1, 256 * 1024, 256 * 1024 + 1, 8 * kMiB, 8 * kMiB + 4097, 17 * kMiB + 5};
  for (std::size_t size : sizes) {
    std::string content = test_bytes(size, static_cast<unsigned>(size));
    write_text(tmp.path() / "f", content);
    std::vector<char> buffer;
    std::atomic<std::uint64_t> progress{0};
    auto r = hash_file(tmp.path() / "f", chunk, &progress, nullptr, buffer);
    ASSERT_TRUE(r) << size << ": " << r.error();
    EXPECT_TRUE(same_digest(r->sha256, digest_of(content))) << size;
    EXPECT_EQ(r->bytes, size);
    EXPECT_EQ(progress.load(), size);
    ASSERT_EQ(r->chunks.size(), (size + chunk - 1) / chunk) << size;
    for (std::size_t i = 0; i < r->chunks.size(); ++i) {
      EXPECT_TRUE(
          same_digest(r->chunks[i], digest_of(std::string_view(content).substr(i * chunk, chunk))))
          << size << " chunk " << i;
    }
  }
}

// Ranges start at chunk offsets that are not page-aligned; the last range asks for one byte more
// than the file has.
TEST(HashScan, RangesAtUnalignedOffsetsGiveTheirChunks) {
  TempDir tmp;
  const std::size_t chunk = 1000 * 1000;
  const std::string content = test_bytes(11 * chunk + 123);
  write_text(tmp.path() / "f", content);
  platform::GameFile file = open_in(tmp.path(), "f");
  struct Case {
    std::size_t first_chunk;
    std::uint64_t length;
    std::size_t bytes;
  } cases[] = {
      {1, 9 * chunk, 9 * chunk},              // two windows, the second part-mapped
      {3, 1, 1},                              // one byte: read
      {9, 2 * chunk + 124, 2 * chunk + 123},  // the last range, one byte past the end
      {12, 5, 0},                             // past the end
  };
  std::vector<char> buffer;
  for (const Case& c : cases) {
    auto r = hash_chunks_at(file, c.first_chunk * chunk, c.length, chunk, nullptr, nullptr, buffer);
    ASSERT_TRUE(r) << c.first_chunk << ": " << r.error();
    EXPECT_FALSE(r->sha256.valid);
    EXPECT_EQ(r->bytes, c.bytes) << c.first_chunk;
    std::string_view part =
        std::string_view(content).substr(std::min(c.first_chunk * chunk, content.size()), c.bytes);
    ASSERT_EQ(r->chunks.size(), (c.bytes + chunk - 1) / chunk) << c.first_chunk;
    for (std::size_t i = 0; i < r->chunks.size(); ++i) {
      EXPECT_TRUE(same_digest(r->chunks[i], digest_of(part.substr(i * chunk, chunk))))
          << c.first_chunk << " chunk " << i;
    }
  }
}

// Bytes appended while the pass runs are read on, as reads to the end would: the check's last
// range relies on it to see that a file grew.
TEST(HashScan, AFileThatGrowsIsReadToItsNewEnd) {
  TempDir tmp;
  const std::string first = test_bytes(3 * kMiB, 7);
  const std::string more = test_bytes(300 * 1024, 8);
  write_text(tmp.path() / "f", first);
  platform::GameFile file = open_in(tmp.path(), "f");
  std::string seen;
  std::vector<char> buffer;
  auto scanned = scan_pieces(file, buffer, [&](std::span<const char> piece) {
    if (seen.empty()) std::ofstream(tmp.path() / "f", std::ios::binary | std::ios::app) << more;
    seen.append(piece.data(), piece.size());
  });
  ASSERT_TRUE(scanned) << scanned.error().message();
  EXPECT_EQ(*scanned, first.size() + more.size());
  EXPECT_TRUE(seen == first + more);
}

// Another program cuts a file short while the hash looks at its mapped pages: the pass ends with
// an input/output error for that file and the process lives on, hashing the next file as usual.
TEST(HashScan, AFileShortenedUnderTheMappingGivesAnError) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows reads files: one shortened meanwhile just ends sooner";
#endif
  TempDir tmp;
  const std::string content = test_bytes(6 * kMiB, 3);
  write_text(tmp.path() / "f", content);
  platform::GameFile file = open_in(tmp.path(), "f");
  std::vector<char> buffer;
  int pieces = 0;
  std::uint64_t sum = 0;
  auto scanned = scan_pieces(file, buffer, [&](std::span<const char> piece) {
    if (++pieces == 1) fs::resize_file(tmp.path() / "f", 4096);
    // Touch every page, as the hash would.
    for (std::size_t i = 0; i < piece.size(); i += 4096)
      sum += static_cast<unsigned char>(piece[i]);
  });
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error(), std::make_error_code(std::errc::io_error));
  EXPECT_EQ(pieces, 1);  // the piece that met the missing pages was the last

  // Through hash_file, with the file cut by another thread at some point of the hash: an error,
  // a short result (the cut came between pieces), or the whole file when the cut came after the
  // hash; never a result that claims bytes it did not see.
  const std::string longer = test_bytes(24 * kMiB, 4);
  for (int round = 0; round < 4; ++round) {
    write_text(tmp.path() / "g", longer);
    std::atomic<std::uint64_t> progress{0};
    std::thread cutter([&] {
      while (progress.load() < kHashReadSize) std::this_thread::yield();
      fs::resize_file(tmp.path() / "g", 10);
    });
    auto r = hash_file(tmp.path() / "g", 0, &progress, nullptr, buffer);
    cutter.join();
    if (!r) {
      EXPECT_EQ(r.error(), std::make_error_code(std::errc::io_error).message());
    } else if (r->bytes == longer.size()) {
      EXPECT_TRUE(same_digest(r->sha256, digest_of(longer)));
    } else {
      EXPECT_FALSE(same_digest(r->sha256, digest_of(longer)));
      EXPECT_TRUE(same_digest(r->sha256, digest_of(std::string_view(longer).substr(0, r->bytes))));
    }
  }
  write_text(tmp.path() / "h", content);
  auto again = hash_file(tmp.path() / "h", 0, nullptr, nullptr, buffer);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(same_digest(again->sha256, digest_of(content)));
}

// Two scans taken piece by piece on one thread, one of them cut short under its mapped piece:
// that one ends with an input/output error, the other gives its file's bytes to the end.
TEST(HashScan, TwoCursorsOnOneThreadKeepTheirFaultsApart) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows reads files: one shortened meanwhile just ends sooner";
#endif
  TempDir tmp;
  const std::string cut = test_bytes(6 * kMiB, 5), kept = test_bytes(6 * kMiB, 6);
  write_text(tmp.path() / "cut", cut);
  write_text(tmp.path() / "kept", kept);
  platform::GameFile cut_file = open_in(tmp.path(), "cut");
  platform::GameFile kept_file = open_in(tmp.path(), "kept");
  std::vector<char> cut_buffer, kept_buffer;
  platform::ScanCursor a = cut_file.scan_cursor_at(0, UINT64_MAX, kHashReadSize, cut_buffer);
  platform::ScanCursor b = kept_file.scan_cursor_at(0, UINT64_MAX, kHashReadSize, kept_buffer);
  std::string seen;
  auto first_a = a.next();
  ASSERT_TRUE(first_a);
  auto first_b = b.next();
  ASSERT_TRUE(first_b);
  seen.append(first_b->data(), first_b->size());
  fs::resize_file(tmp.path() / "cut", 4096);
  // Touch every page of the cut piece, as the hash would: zeros past the new end, no crash.
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < first_a->size(); i += 4096)
    sum += static_cast<unsigned char>((*first_a)[i]);
  EXPECT_LT(sum, 256u * 2);
  auto after_cut = a.next();
  ASSERT_FALSE(after_cut);
  EXPECT_EQ(after_cut.error(), std::make_error_code(std::errc::io_error));
  while (true) {
    auto piece = b.next();
    ASSERT_TRUE(piece) << piece.error().message();
    if (piece->empty()) break;
    seen.append(piece->data(), piece->size());
  }
  EXPECT_TRUE(seen == kept);
}

#ifndef _WIN32
// The guard catches only the faults of a pass over a file: any other access to a vanished page,
// and a SIGBUS sent to the process, still end it, as they would without the guard.
TEST(HashScanDeathTest, OtherBusErrorsStillEndTheProcess) {
  TempDir tmp;
  write_text(tmp.path() / "f", test_bytes(4 * kMiB));
  ASSERT_TRUE(hash_file(tmp.path() / "f", 0));  // the guard is in place
  const fs::path path = tmp.path() / "f";
  EXPECT_DEATH(
      {
        int fd = ::open(path.c_str(), O_RDONLY);
        void* p = ::mmap(nullptr, 4 * kMiB, PROT_READ, MAP_SHARED, fd, 0);
        if (::ftruncate(::open(path.c_str(), O_WRONLY), 0) != 0) std::abort();
        volatile char c = static_cast<const char*>(p)[2 * kMiB];
        (void)c;
        std::exit(0);
      },
      "");
  // A SIGBUS another process sends is no fault of a scan either.
  EXPECT_DEATH(
      {
        ::raise(SIGBUS);
        std::exit(0);
      },
      "");
}
#endif

}  // namespace
}  // namespace tl::update
