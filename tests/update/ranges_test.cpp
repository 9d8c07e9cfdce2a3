/*
 * Checks when a changed file is fetched in parts, which byte ranges that takes, how large a full
 * download is and how sizes are written for people. Patch pairs a release entry with the chunk
 * hashes of a local copy, and partial_ranges compares the two lists. A result without a value
 * means that the whole file is to be downloaded.
 */
#include "update/ranges.hpp"

#include <gtest/gtest.h>

#include "base/strings.hpp"

namespace tl::update {
namespace {

constexpr std::uint64_t kRangeMiB = 1024 * 1024;

// A digest of 64 equal hex digits, so the argument has to be a hex digit.
Digest d(char c) {
  return Digest::parse(std::string(64, c));
}

// A 100 MiB file in 4 MiB chunks (25 chunks), with the local copy differing in `changed`.
struct Patch {
  FileEntry entry;
  std::vector<Digest> local;
  Patch(std::uint64_t size, std::uint64_t chunk, std::vector<std::size_t> changed) {
    entry.size = size;
    entry.transfer.edit().chunk = chunk;
    // Rounds up, so a shorter last chunk counts: 10 MiB + 5 bytes in 4 MiB chunks gives 3.
    std::size_t n = static_cast<std::size_t>((size + chunk - 1) / chunk);
    entry.transfer.edit().chunks.assign(n, d('a'));
    local.assign(n, d('a'));
    for (std::size_t i : changed) local[i] = d('b');
  }
};

TEST(Ranges, ChangedChunksBecomeMergedRanges) {
  Patch p(100 * kRangeMiB, 4 * kRangeMiB, {3, 4, 9});
  auto r = partial_ranges(p.entry, p.local, true);
  ASSERT_TRUE(r);
  // Both ends are inclusive. Chunks 3 and 4 touch and become one range from 12 MiB to the byte
  // before 20 MiB; chunk 9 stands alone. Together 8 + 4 = 12 MiB.
  EXPECT_EQ(*r, (std::vector<ByteRange>{{12 * kRangeMiB, 20 * kRangeMiB - 1},
                                        {36 * kRangeMiB, 40 * kRangeMiB - 1}}));
  EXPECT_EQ(total_length(*r), 12 * kRangeMiB);

  // The last chunk is shorter; a missing local chunk hash counts as changed.
  Patch tail(10 * kRangeMiB + 5, 4 * kRangeMiB, {});
  tail.local.pop_back();
  auto t = partial_ranges(tail.entry, tail.local, true);
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (std::vector<ByteRange>{{8 * kRangeMiB, 10 * kRangeMiB + 4}}));
}

TEST(Ranges, FullDownloadWhenPartialDoesNotPay) {
  std::vector<std::size_t> sixteen;
  // 3 and 25 share no factor, so the 16 indexes are all different.
  for (std::size_t i = 0; i < 16; ++i) sixteen.push_back(i * 3 % 25);
  Patch most(100 * kRangeMiB, 4 * kRangeMiB, sixteen);  // 64 kRangeMiB of 100: above 60 %
  EXPECT_FALSE(partial_ranges(most.entry, most.local, true));

  // 13 chunks of 4 MiB are 52 % of the file, under the limit though no two of them touch.
  Patch sixty(100 * kRangeMiB, 4 * kRangeMiB,
              {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24});  // 52 kRangeMiB
  EXPECT_TRUE(partial_ranges(sixty.entry, sixty.local, true));

  Patch small(8 * kRangeMiB - 1, 1 * kRangeMiB, {0});  // below the 8 kRangeMiB floor
  EXPECT_FALSE(partial_ranges(small.entry, small.local, true));
  Patch floor(8 * kRangeMiB, 1 * kRangeMiB, {0});
  EXPECT_TRUE(partial_ranges(floor.entry, floor.local, true));

  Patch p(100 * kRangeMiB, 4 * kRangeMiB, {3});
  EXPECT_FALSE(partial_ranges(p.entry, p.local, false));  // partial updates off
  EXPECT_FALSE(partial_ranges(p.entry, {}, true));        // no local chunk hashes
  Patch same(100 * kRangeMiB, 4 * kRangeMiB, {});
  EXPECT_FALSE(partial_ranges(same.entry, same.local, true));  // nothing wanted
  // Ranges count bytes of the unpacked file, which do not match positions in a packed one. The odd
  // spelling shows that case is ignored.
  p.entry.transfer.edit().enc = "GZip";
  EXPECT_FALSE(partial_ranges(p.entry, p.local, true));
}

TEST(Ranges, FullDownloadSize) {
  FileEntry e;
  e.size = 1000;
  EXPECT_EQ(full_download_size(e), 1000u);
  e.transfer.edit().enc = "gzip";
  e.transfer.edit().enc_size = 300;
  EXPECT_EQ(full_download_size(e), 300u);
  // enc_size is still 300, but an encoding other than gzip does not use it.
  e.transfer.edit().enc = "br";
  EXPECT_EQ(full_download_size(e), 1000u);
}

TEST(HumanSize, Table) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {860 * kRangeMiB, "860.0 MB"},
      {1024 * kRangeMiB, "1.0 GB"},
      {1024ull * 1024 * kRangeMiB, "1.0 TB"},
      {5000ull * 1024 * 1024 * kRangeMiB, "5000.0 TB"},  // TB is the largest unit
  };
  for (const Case& c : cases) EXPECT_EQ(human_size(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace tl::update
