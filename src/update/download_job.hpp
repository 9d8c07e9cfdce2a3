#pragma once
// Inside the download task: the state of one item across its attempts, and the two ways an
// attempt fetches the file. Used by download_item only (and the download tests).

#include <string>
#include <vector>

#include "platform/game_folder.hpp"
#include "update/download.hpp"
#include "update/download_error.hpp"
#include "update/hashing.hpp"

namespace tl::update {

struct ItemJob {
  const DownloadContext& ctx;
  const DownloadItem& item;
  const FileEntry& entry;
  net::HttpSession& session;
  std::string rel;               // canonical game-relative path of the target
  std::string url;               // the file address, with the ticket when one is used
  std::uint64_t file_bytes = 0;  // what this file has added to the run's progress
  std::vector<char> buffer;      // reusable read buffer
  bool total_widened = false;    // the run's byte total counts the whole file (a patch fell back)

  void add_bytes(std::uint64_t n) {
    ctx.progress->add_bytes(n);
    file_bytes += n;
  }
  // Takes this file's bytes back from the progress (a failed attempt, a fall-back).
  void take_back() {
    ctx.progress->sub_bytes(file_bytes);
    file_bytes = 0;
  }
  bool cancelled() const { return ctx.cancel->load(std::memory_order_relaxed); }
  // The file-system path of a game-relative path, as shown in error strings.
  std::string shown(std::string_view relative) const;
  // The chunk size to hash with while verifying. When the signed entry lists a digest for every
  // chunk of the file, a file whose whole-file digest matches has exactly those chunk digests,
  // so only the whole-file hash is computed (one SHA-256 pass over the bytes instead of two) and
  // record_chunks supplies the rest.
  std::uint64_t verify_chunk() const;
  // Completes verified hashes with the entry's chunk digests when verify_chunk skipped them.
  void record_chunks(HashResult& verified) const;
};

// The full download: streams into "<name>.ghdl" (resuming it when it is shorter than the
// expected transfer length), decodes gzip entries into "<name>.ghraw", verifies size and SHA-256
// and renames the result over the target. Returns the hashes of the verification.
AttemptResult<HashResult> full_download(ItemJob& job);

// The partial update: a new file "<name>.ghraw" made of the installed file's bytes with the
// item's byte ranges fetched in their place, hashed as it is written, verified and renamed over
// the installed file, which therefore holds either its old bytes or the verified new ones at
// every moment. Needs room for a whole copy of the file: kDiskFull when the volume has less (or
// fills up), and then the full download is not tried either. Its other failures are kPartial,
// kOpen or kCancelled (and others the caller treats alike: they fall back to the full download).
// The copy is deleted on every failure.
AttemptResult<HashResult> partial_update(ItemJob& job);

// The HTTP request of a transfer: GET (or HEAD) of the job's address with the stall limit and
// the cancel flag.
net::HttpRequest transfer_request(const ItemJob& job, net::HttpMethod method);

// Classifies an HTTP-layer failure of a transfer; transport failures are handed to forget_route.
AttemptError transfer_failure(const ItemJob& job, const net::HttpError& error);

// The error of a failed write: kDiskFull for a full volume, else the system's text.
AttemptError write_failure(const std::error_code& ec);

// Makes room for a temporary file: anything at `tmp` that is not a regular file (a link, a
// folder, ...) is removed as itself, never followed. Returns the length of a regular file there.
std::uint64_t clear_temp(const platform::GameFolder& folder, const std::string& tmp);

// Renames the verified file `from` over the target: up to 5 tries, waiting n × the rename pause
// after try n; "err.replace|path|text" when the last one fails.
AttemptStatus put_in_place(ItemJob& job, const std::string& from);

}  // namespace tl::update
