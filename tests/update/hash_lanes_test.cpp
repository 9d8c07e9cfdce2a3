// Hashing several files on one thread: the hashes of two files fed in pairs, and the lanes that
// carry a check's hash jobs, must give every job exactly what hashing it alone gives.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/crypto.hpp"
#include "platform/game_folder.hpp"
#include "support/sha256_hashers.hpp"
#include "support/test_bytes.hpp"
#include "update/hashing.hpp"
#include "update/transfer_hash.hpp"
#include "update_fixture.hpp"

namespace tl::update {
namespace {

using test::digest_of;
using test::TempDir;
using test::write_text;
using tl::test::test_bytes;

constexpr std::size_t kLaneMiB = 1024 * 1024;

bool same_hashes(const HashResult& x, const HashResult& y) {
  if (x.bytes != y.bytes || x.chunks.size() != y.chunks.size()) return false;
  if (x.sha256.valid != y.sha256.valid) return false;
  if (x.sha256.valid && !same_digest(x.sha256, y.sha256)) return false;
  for (std::size_t i = 0; i < x.chunks.size(); ++i) {
    if (!same_digest(x.chunks[i], y.chunks[i])) return false;
  }
  return true;
}

// Two hashers of different kinds (whole file and chunks, chunks only, whole file only) fed in
// pairs of pieces of odd sizes: each ends with what feeding it alone gives.
TEST(ContentHasherPairs, GiveWhatSeparateUpdatesGive) {
  struct Kind {
    std::uint64_t chunk;
    bool chunks_only;
  } kinds[] = {{0, false}, {1000, false}, {777, true}, {64, false}, {100000, true}};
  const std::string a_bytes = test_bytes(300000, 1);
  const std::string b_bytes = test_bytes(250001, 2);
  const std::size_t a_pieces[] = {1, 63, 64, 65, 4096, 70000, 1 << 20};
  const std::size_t b_pieces[] = {5000, 1, 129, 1 << 20};
  for (bool own : tl::test::sha256_hashers()) {
    tl::test::Sha256Choice choice(own);
    for (const Kind& ka : kinds) {
      for (const Kind& kb : kinds) {
        auto make = [](const Kind& k) {
          return k.chunks_only ? ContentHasher::chunks_only(k.chunk) : ContentHasher(k.chunk);
        };
        ContentHasher a = make(ka), b = make(kb), a_alone = make(ka), b_alone = make(kb);
        a_alone.update(a_bytes.data(), a_bytes.size());
        b_alone.update(b_bytes.data(), b_bytes.size());
        std::size_t a_done = 0, b_done = 0;
        for (std::size_t step = 0; a_done < a_bytes.size() || b_done < b_bytes.size(); ++step) {
          const std::size_t a_n = std::min(a_pieces[step % 7], a_bytes.size() - a_done);
          const std::size_t b_n = std::min(b_pieces[step % 4], b_bytes.size() - b_done);
          ContentHasher::update_pair(a, a_bytes.data() + a_done, a_n, b, b_bytes.data() + b_done,
                                     b_n);
          a_done += a_n;
          b_done += b_n;
        }
        EXPECT_TRUE(same_hashes(a.finish(), a_alone.finish()))
            << own << " " << ka.chunk << "/" << kb.chunk;
        EXPECT_TRUE(same_hashes(b.finish(), b_alone.finish()))
            << own << " " << ka.chunk << "/" << kb.chunk;
      }
    }
  }
}

// A mix of the jobs of a check: whole files of every size class (read, mapped, with read
// tails), with and without chunk hashes, ranges of a large file, a file that is missing.
struct LaneJobs {
  TempDir tmp;
  struct Job {
    std::string name;
    std::uint64_t chunk = 0;
    bool ranged = false;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  std::vector<Job> jobs;
  std::uint64_t bytes = 0;  // what the jobs read in all

  LaneJobs() {
    const std::size_t sizes[] = {
        0, 1, 63, 64, 65, 1000, 300 * 1024, 3 * kLaneMiB + 5, 9 * kLaneMiB + 7};
    unsigned seed = 10;
    for (std::size_t size : sizes) {
      for (std::uint64_t chunk : {std::uint64_t{0}, std::uint64_t{1000 * 1000}}) {
        const std::string name = "f" + std::to_string(size) + "-" + std::to_string(chunk);
        write_text(tmp.path() / name, test_bytes(size, ++seed));
        jobs.push_back(Job{name, chunk});
        bytes += size;
      }
    }
    jobs.push_back(Job{"missing", 0});
    const std::uint64_t large = 20 * kLaneMiB + 3, span = 8 * kLaneMiB;
    write_text(tmp.path() / "large", test_bytes(large, 99));
    for (std::uint64_t offset = 0; offset < large; offset += span) {
      jobs.push_back(Job{"large", kLaneMiB, true, offset, std::min(span, large - offset)});
      bytes += std::min(span, large - offset);
    }
  }

  Result<HashResult> alone(const Job& job) {
    if (!job.ranged) return hash_file(tmp.path() / job.name, job.chunk);
    auto folder = platform::GameFolder::open(tmp.path());
    auto file = folder->open_file(job.name, platform::FileOpen::kRead);
    std::vector<char> buffer;
    return hash_chunks_at(*file, job.offset, job.length, job.chunk, nullptr, nullptr, buffer);
  }

  Result<std::unique_ptr<HashSource>> open(const Job& job, std::vector<char>& buffer) {
    if (!job.ranged) return HashSource::file(tmp.path() / job.name, job.chunk, buffer);
    auto folder = platform::GameFolder::open(tmp.path());
    auto file = folder->open_file(job.name, platform::FileOpen::kRead);
    if (!file) return plain_error(file.error().message());
    return HashSource::range(std::move(*file), job.offset, job.length, job.chunk, buffer);
  }
};

TEST(HashLanes, EveryJobGetsWhatHashingItAloneGives) {
  LaneJobs fixture;
  std::vector<Result<HashResult>> expected;
  for (const auto& job : fixture.jobs) expected.push_back(fixture.alone(job));
  for (bool own : tl::test::sha256_hashers()) {
    tl::test::Sha256Choice choice(own);
    for (std::uint64_t permits : {0, 1, 2, 3, 4, 7}) {
      SCOPED_TRACE(std::string(own ? "own hasher, " : "library hasher, ") +
                   std::to_string(permits) + " lanes");
      std::vector<std::optional<Result<HashResult>>> results(fixture.jobs.size());
      std::vector<std::size_t> opened, started;
      std::mutex lock;
      std::atomic<std::uint64_t> progress{0};
      run_hash_lanes(
          fixture.jobs.size(), permits,
          [&](std::size_t i, std::vector<char>& buffer) {
            {
              std::lock_guard<std::mutex> hold(lock);
              opened.push_back(i);
            }
            return fixture.open(fixture.jobs[i], buffer);
          },
          [&](std::size_t i) {
            std::lock_guard<std::mutex> hold(lock);
            started.push_back(i);
          },
          [&](std::size_t i, Result<HashResult> r) {
            std::lock_guard<std::mutex> hold(lock);
            EXPECT_FALSE(results[i].has_value()) << "job " << i << " ended twice";
            results[i].emplace(std::move(r));
          },
          &progress, nullptr);
      EXPECT_EQ(progress.load(), fixture.bytes);
      // Every job opens once, however many lanes run them, and every one that opened starts.
      std::sort(opened.begin(), opened.end());
      ASSERT_EQ(opened.size(), fixture.jobs.size());
      for (std::size_t i = 0; i < opened.size(); ++i) EXPECT_EQ(opened[i], i);
      EXPECT_EQ(started.size(), fixture.jobs.size() - 1);  // all but the missing file
      for (std::size_t i = 0; i < fixture.jobs.size(); ++i) {
        ASSERT_TRUE(results[i].has_value()) << fixture.jobs[i].name;
        const Result<HashResult>& got = *results[i];
        ASSERT_EQ(bool(got), bool(expected[i])) << fixture.jobs[i].name;
        if (got) {
          EXPECT_TRUE(same_hashes(*got, *expected[i])) << fixture.jobs[i].name;
        } else {
          EXPECT_EQ(got.error(), expected[i].error());
        }
      }
    }
  }
}

// A cancel ends the jobs on the lanes after their current piece and every job not started yet;
// every job still gets a result, and no more than a piece per lane is hashed after the flag.
TEST(HashLanes, ACancelEndsEveryJobWithinAPiece) {
  LaneJobs fixture;
  std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> progress{0};
  std::atomic<std::uint64_t> at_cancel{0};
  std::vector<int> ends(fixture.jobs.size(), 0);
  std::vector<std::string> errors(fixture.jobs.size());
  std::mutex lock;
  run_hash_lanes(
      fixture.jobs.size(), 4,
      [&](std::size_t i, std::vector<char>& buffer) -> Result<std::unique_ptr<HashSource>> {
        if (cancel.load()) return key_error("err.cancelled");
        return fixture.open(fixture.jobs[i], buffer);
      },
      [&](std::size_t i) {
        // Cancelled as the first range of the large file starts.
        if (fixture.jobs[i].ranged && !cancel.load()) {
          at_cancel = progress.load();
          cancel = true;
        }
      },
      [&](std::size_t i, Result<HashResult> r) {
        std::lock_guard<std::mutex> hold(lock);
        ++ends[i];
        if (!r) errors[i] = r.error().is("err.cancelled") ? "cancelled" : "other";
      },
      &progress, &cancel);
  ASSERT_TRUE(cancel.load());
  for (std::size_t i = 0; i < ends.size(); ++i) EXPECT_EQ(ends[i], 1) << fixture.jobs[i].name;
  // No range ran to its end: each is longer than a piece.
  for (std::size_t i = 0; i < ends.size(); ++i) {
    if (fixture.jobs[i].ranged) {
      EXPECT_EQ(errors[i], "cancelled") << i;
    }
  }
  EXPECT_LE(progress.load(), at_cancel.load() + 4 * kHashReadSize);
}

}  // namespace
}  // namespace tl::update
