// The partial update of one attempt: a new copy of the installed file with the changed byte
// ranges fetched in their place, verified, then renamed over the installed file.
//
// The installed file is only read: a failure at any point (a dropped connection, a crash, a full
// disk) leaves it as it was, and the copy is hashed while it is written, so the verification
// costs no second read.

#include "base/crash_point.hpp"
#include "base/files.hpp"
#include "base/strings.hpp"
#include "platform/files.hpp"
#include "platform/game_folder.hpp"
#include "update/download_job.hpp"
#include "update/download_range.hpp"
#include "update/transfer_hash.hpp"

namespace tl::update {

namespace {

constexpr std::size_t kCopyPiece = 1024 * 1024;

AttemptError no_ranges() {
  return attempt_error(FailKind::kPartial, key_error("err.noRanges"));
}

AttemptError mismatch() {
  return attempt_error(FailKind::kPartial, key_error("err.partialMismatch"));
}

// Printable ASCII (and tab) only, containing "bytes".
bool accepts_byte_ranges(const net::HttpResponse& head) {
  const net::HttpHeader* field = head.headers.find("Accept-Ranges");
  if (field == nullptr) return false;
  for (char c : field->value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return field->value.find("bytes") != std::string::npos;
}

// Ascending, disjoint and inside the file: the copy is written front to back.
bool ranges_in_order(const std::vector<ByteRange>& ranges, std::uint64_t size) {
  std::uint64_t next = 0;
  for (const ByteRange& r : ranges) {
    if (r.start < next || r.end < r.start || r.end >= size) return false;
    next = r.end + 1;
  }
  return !ranges.empty();
}

AttemptStatus probe(ItemJob& job) {
  net::HttpResult head = job.session.fetch(transfer_request(job, net::HttpMethod::kHead), 0);
  if (!head) return transfer_failure(job, head.error());
  if (head->status < 200 || head->status > 299 || !accepts_byte_ranges(head.value()) ||
      !head->headers.has("Content-Length")) {
    return no_ranges();
  }
  return Done{};
}

// The copy being built: written front to back and hashed on the way.
struct Copy {
  platform::GameFile file;
  ContentHasher hasher;
  std::uint64_t written = 0;

  AttemptStatus append(const char* data, std::size_t size) {
    if (auto ec = file.write_at(written, data, size)) return write_failure(ec);
    hasher.update(data, size);
    written += size;
    return Done{};
  }
};

// Copies the installed file's bytes from the copy's end up to `end` (exclusive). An installed
// file that ends before is the wrong file for these ranges.
AttemptStatus copy_old_bytes(ItemJob& job, platform::GameFile& old, Copy& copy, std::uint64_t end) {
  if (job.buffer.size() < kCopyPiece) job.buffer.resize(kCopyPiece);
  while (copy.written < end) {
    if (job.cancelled()) return cancelled_error();
    std::uint64_t want = std::min<std::uint64_t>(kCopyPiece, end - copy.written);
    auto read = old.read_at(copy.written, job.buffer.data(), static_cast<std::size_t>(want));
    if (!read) return attempt_error(FailKind::kSystem, plain_error(error_text(read.error())));
    const std::size_t n = *read;
    if (n == 0) return mismatch();
    if (auto appended = copy.append(job.buffer.data(), n); !appended) {
      return std::move(appended.error());
    }
  }
  return Done{};
}

// Fetches one range onto the end of the copy.
AttemptStatus fetch_range(ItemJob& job, Copy& copy, const ByteRange& range) {
  net::HttpRequest request = transfer_request(job, net::HttpMethod::kGet);
  request.headers.set("Range",
                      "bytes=" + std::to_string(range.start) + "-" + std::to_string(range.end));
  std::uint64_t missing = range.end - range.start + 1;
  bool complete = false;  // the range arrived and the answer ran on past it
  std::optional<AttemptError> failure;
  net::ResponseHandler handler;
  handler.on_head = [&](const net::HttpResponse& head) {
    auto start = content_range_start(head.headers.value("Content-Range"));
    if (head.status != 206 || !start || *start != range.start) {
      failure = no_ranges();
      return false;
    }
    return true;
  };
  handler.on_body = [&](std::string_view piece) {
    if (job.cancelled()) {
      failure = cancelled_error();
      return false;
    }
    // Bytes beyond the range are dropped, and an answer that runs on past the range is ended
    // there: read to its end, one that never ends would hold the transfer for ever.
    std::size_t take = piece.size() < missing ? piece.size() : static_cast<std::size_t>(missing);
    if (take > 0) {
      if (auto appended = copy.append(piece.data(), take); !appended) {
        failure = std::move(appended.error());
        return false;
      }
      missing -= take;
      job.add_bytes(take);
      job.ctx.throttle->throttle(take, job.ctx.cancel);
    }
    complete = take < piece.size();
    return !complete;
  };
  net::HttpResult result = job.session.stream(request, handler);
  if (failure) return std::move(*failure);
  if (complete) return Done{};  // the head was a 206 for this range, and the range is whole
  if (!result) return transfer_failure(job, result.error());
  if (result->status != 206) return no_ranges();
  if (missing != 0) return attempt_error(FailKind::kPartial, key_error("err.shortRange"));
  return Done{};
}

// Deletes the copy unless it was put in place.
class CopyCleanup {
 public:
  CopyCleanup(const platform::GameFolder& folder, std::string path)
      : folder_(folder), path_(std::move(path)) {}
  ~CopyCleanup() {
    if (!placed_) (void)folder_.remove_file(path_);
  }
  CopyCleanup(const CopyCleanup&) = delete;
  CopyCleanup& operator=(const CopyCleanup&) = delete;
  void placed() { placed_ = true; }

 private:
  const platform::GameFolder& folder_;
  std::string path_;
  bool placed_ = false;
};

AttemptResult<HashResult> build_copy(ItemJob& job, platform::GameFile& old,
                                     const std::string& copy_path) {
  const platform::GameFolder& folder = *job.ctx.folder;
  const std::uint64_t size = job.entry.size;
  auto opened = folder.open_file(copy_path, platform::FileOpen::kCreate);
  if (!opened) return attempt_error(FailKind::kWrite, key_error("err.write", job.shown(copy_path)));
  Copy copy{std::move(*opened), ContentHasher(job.verify_chunk()), 0};
  for (const ByteRange& range : job.item.ranges) {
    if (auto st = copy_old_bytes(job, old, copy, range.start); !st) return std::move(st.error());
    if (auto st = fetch_range(job, copy, range); !st) return std::move(st.error());
    crash_point("patch-range");
  }
  if (auto st = copy_old_bytes(job, old, copy, size); !st) return std::move(st.error());
  if (auto closed = copy.file.close()) return write_failure(closed);
  HashResult hashes = copy.hasher.finish();
  if (!same_digest(hashes.sha256, job.entry.sha256)) return mismatch();
  return hashes;
}

}  // namespace

AttemptResult<HashResult> partial_update(ItemJob& job) {
  if (!ranges_in_order(job.item.ranges, job.entry.size)) return no_ranges();
  const platform::GameFolder& folder = *job.ctx.folder;
  // The copy needs room for the whole file; the full download that would follow needs as much.
  fs::path where = (folder.root() / fs::path(job.rel)).parent_path();
  if (auto free = platform::free_space(where); free && *free < job.entry.size) {
    return attempt_error(FailKind::kDiskFull, plain_error("not enough free space for a copy"));
  }
  if (auto probed = probe(job); !probed) return std::move(probed.error());

  auto opened = folder.open_file(job.rel, platform::FileOpen::kRead);
  if (!opened) return attempt_error(FailKind::kOpen, key_error("err.open", job.shown(job.rel)));
  platform::GameFile old = std::move(*opened);
  const std::string copy_path = job.rel + ".ghraw";
  clear_temp(folder, copy_path);
  CopyCleanup cleanup(folder, copy_path);
  auto built = build_copy(job, old, copy_path);
  old.close();
  if (!built) return std::move(built.error());
  if (auto placed = put_in_place(job, copy_path); !placed) return std::move(placed.error());
  cleanup.placed();
  return std::move(*built);
}

}  // namespace tl::update
