// The full download of one attempt: stream into "<name>.ghdl" (resumed when it is shorter than
// the expected length), gzip decoding into "<name>.ghraw", verification and the rename into place.
//
// Hashing happens while the bytes go by, so a verified download costs no second read: a plain
// file is hashed as it streams in (a resumed one first hashes the bytes already present), a gzip
// file as its decoded output is written.

#include "base/files.hpp"
#include "base/strings.hpp"
#include "platform/game_folder.hpp"
#include "update/download_job.hpp"
#include "update/download_range.hpp"
#include "update/gzip_decode.hpp"
#include "update/transfer_hash.hpp"

namespace tl::update {

namespace {

constexpr std::size_t kWriteBuffer = 256 * 1024;
// A piece at least this large that finds the buffer empty is written as it is, without being
// copied into the buffer first (the receive buffer hands over up to 128 KiB at a time).
constexpr std::size_t kDirectWrite = 64 * 1024;

// The bytes of one response body on their way into the temporary file.
class TempSink {
 public:
  TempSink(ItemJob& job, std::string tmp, std::uint64_t expected, std::uint64_t resume, bool hash)
      : job_(job),
        tmp_(std::move(tmp)),
        expected_(expected),
        resume_(resume),
        hash_(hash),
        hasher_(job.verify_chunk()) {
    buffer_.reserve(kWriteBuffer);
  }

  bool on_head(const net::HttpResponse& head) {
    if (head.status < 200 || head.status > 299) {
      failure_ = status_error(head.status);
      return false;
    }
    if (resume_ > 0 && head.status == 206) return open_resumed(head);
    // Any other success starts over.
    auto opened = job_.ctx.folder->open_file(tmp_, platform::FileOpen::kCreate);
    if (!opened) {
      failure_ = attempt_error(FailKind::kWrite, key_error("err.write", job_.shown(tmp_)));
      return false;
    }
    file_ = std::move(*opened);
    return true;
  }

  bool on_body(std::string_view piece) {
    if (job_.cancelled()) {
      failure_ = cancelled_error();
      return false;
    }
    if (piece.size() > expected_ - written_) {
      failure_ = attempt_error(FailKind::kSizeMismatch,
                               key_error("err.sizeMismatch", human_size(written_ + piece.size()),
                                         human_size(expected_)));
      oversized_ = true;
      return false;
    }
    if (buffer_.size() + piece.size() > kWriteBuffer && !flush()) return false;
    if (buffer_.empty() && piece.size() >= kDirectWrite && file_.is_open()) {
      if (!write_through(piece)) return false;
    } else {
      buffer_.insert(buffer_.end(), piece.begin(), piece.end());
    }
    if (hash_) hasher_.update(piece.data(), piece.size());
    written_ += piece.size();
    job_.add_bytes(piece.size());
    job_.ctx.throttle->throttle(piece.size(), job_.ctx.cancel);
    return true;
  }

  // Writes what is buffered and closes the file; false (with the failure recorded) on an error.
  bool finish() {
    bool ok = flush();
    if (auto ec = file_.close(); ec && ok) {
      failure_ = write_failure(ec);
      ok = false;
    }
    return ok;
  }

  std::optional<AttemptError>& failure() { return failure_; }
  bool oversized() const { return oversized_; }
  std::uint64_t written() const { return written_; }
  ContentHasher& hasher() { return hasher_; }

 private:
  bool open_resumed(const net::HttpResponse& head) {
    auto start = content_range_start(head.headers.value("Content-Range"));
    if (!start || *start != resume_) {
      // Appending another part of the file would corrupt it: start over next time.
      (void)job_.ctx.folder->remove_file(tmp_);
      failure_ = attempt_error(FailKind::kSystem,
                               plain_error("the server answered with another byte range"));
      return false;
    }
    auto opened = job_.ctx.folder->open_file(tmp_, platform::FileOpen::kUpdate);
    if (!opened) {
      failure_ = attempt_error(FailKind::kWrite, key_error("err.write", job_.shown(tmp_)));
      return false;
    }
    file_ = std::move(*opened);
    if (file_.size() != resume_) {
      failure_ = attempt_error(FailKind::kSystem, plain_error("the partial download changed"));
      return false;
    }
    if (hash_) {
      auto fed = feed_file(file_, hasher_, resume_, job_.ctx.cancel, job_.buffer);
      if (!fed) {
        failure_ = job_.cancelled() ? cancelled_error()
                                    : attempt_error(FailKind::kSystem, fed.take_error());
        return false;
      }
      if (*fed != resume_) {
        failure_ = attempt_error(FailKind::kSystem, plain_error("the partial download changed"));
        return false;
      }
    }
    written_ = resume_;
    flushed_ = resume_;
    job_.add_bytes(resume_);
    return true;
  }

  bool flush() {
    if (buffer_.empty() || !file_.is_open()) return true;
    bool ok = write_through(std::string_view(buffer_.data(), buffer_.size()));
    buffer_.clear();
    return ok;
  }

  // Writes `bytes` to the open file after what was flushed so far (the buffer is empty or being
  // flushed).
  bool write_through(std::string_view bytes) {
    if (auto ec = file_.write_at(flushed_, bytes.data(), bytes.size())) {
      failure_ = write_failure(ec);
      return false;
    }
    flushed_ += bytes.size();
    return true;
  }

  ItemJob& job_;
  std::string tmp_;
  std::uint64_t expected_;
  std::uint64_t resume_;
  bool hash_;
  ContentHasher hasher_;
  platform::GameFile file_;
  std::vector<char> buffer_;
  std::uint64_t written_ = 0;  // bytes of the file so far (present ones included)
  std::uint64_t flushed_ = 0;  // bytes of it written to the file
  bool oversized_ = false;
  std::optional<AttemptError> failure_;
};

// One request streaming the body into `tmp`, resuming it from `resume` bytes when that is not 0.
AttemptResult<HashResult> stream_from(ItemJob& job, const std::string& tmp, std::uint64_t expected,
                                      bool hash, std::uint64_t resume) {
  const platform::GameFolder& folder = *job.ctx.folder;
  net::HttpRequest request = transfer_request(job, net::HttpMethod::kGet);
  if (resume > 0) request.headers.set("Range", "bytes=" + std::to_string(resume) + "-");

  TempSink sink(job, tmp, expected, resume, hash);
  net::ResponseHandler handler;
  handler.on_head = [&sink](const net::HttpResponse& head) { return sink.on_head(head); };
  handler.on_body = [&sink](std::string_view piece) { return sink.on_body(piece); };
  net::HttpResult result = job.session.stream(request, handler);
  // Whatever arrived stays in the file, ready for resumption (unless it was too long).
  sink.finish();
  if (sink.oversized()) (void)folder.remove_file(tmp);
  if (sink.failure()) return std::move(*sink.failure());
  if (!result) return transfer_failure(job, result.error());
  if (result->status < 200 || result->status > 299) return status_error(result->status);
  HashResult out;
  if (hash) out = sink.hasher().finish();
  out.bytes = sink.written();
  return out;
}

// Streams the body into `tmp`, resuming a shorter one left there. With `hash`, the result holds
// the hashes of the whole file.
AttemptResult<HashResult> stream_to_temp(ItemJob& job, const std::string& tmp,
                                         std::uint64_t expected, bool hash) {
  const platform::GameFolder& folder = *job.ctx.folder;
  std::uint64_t resume = clear_temp(folder, tmp);
  if (resume >= expected && resume > 0) {
    (void)folder.remove_file(tmp);
    resume = 0;
  }
  auto streamed = stream_from(job, tmp, expected, hash, resume);
  // 416 to a resume request: the server has nothing from that offset on (its file is not the one
  // the present bytes came from). Resuming can never succeed, so the present bytes are dropped
  // and the whole file is fetched in the same attempt.
  if (!streamed && resume > 0 && streamed.error().kind == FailKind::kStatus &&
      streamed.error().status == 416) {
    (void)folder.remove_file(tmp);
    return stream_from(job, tmp, expected, hash, 0);
  }
  return streamed;
}

// Decodes the downloaded gzip file into `raw`; the ".ghdl" is deleted afterwards, whatever the
// outcome (a complete download is never resumed).
AttemptResult<HashResult> decode_temp(ItemJob& job, const std::string& tmp,
                                      const std::string& raw) {
  const platform::GameFolder& folder = *job.ctx.folder;
  clear_temp(folder, raw);
  auto opened_in = folder.open_file(tmp, platform::FileOpen::kRead);
  if (!opened_in) {
    return attempt_error(FailKind::kSystem, plain_error(error_text(opened_in.error())));
  }
  platform::GameFile in = std::move(*opened_in);
  auto opened_out = folder.open_file(raw, platform::FileOpen::kCreate);
  if (!opened_out) return attempt_error(FailKind::kWrite, key_error("err.write", job.shown(raw)));
  platform::GameFile out = std::move(*opened_out);
  ContentHasher hasher(job.verify_chunk());
  GunzipStatus decoded = gunzip_file(in, out, job.entry.size, hasher, job.ctx.cancel);
  std::error_code closed = out.close();
  in.close();
  if (decoded.ok() && closed) decoded = GunzipStatus{GunzipFailure::kWrite, "", closed};
  if (!decoded.ok()) {
    (void)folder.remove_file(raw);
    (void)folder.remove_file(tmp);
    switch (decoded.failure) {
      case GunzipFailure::kCancelled:
        return cancelled_error();
      case GunzipFailure::kTooLarge:
        return AttemptError{FailKind::kSizeMismatch, std::move(decoded.text), 0};
      case GunzipFailure::kWrite:
        return write_failure(decoded.io);
      default:
        return AttemptError{FailKind::kSystem, std::move(decoded.text), 0};
    }
  }
  (void)folder.remove_file(tmp);
  return hasher.finish();
}

}  // namespace

AttemptResult<HashResult> full_download(ItemJob& job) {
  const FileEntry& e = job.entry;
  bool gzip = e.is_gzip();
  std::uint64_t expected = gzip && e.enc_size() != 0 ? e.enc_size() : e.size;
  std::string tmp = job.rel + ".ghdl";
  std::string raw = job.rel + ".ghraw";

  auto streamed = stream_to_temp(job, tmp, expected, !gzip);
  if (!streamed) return std::move(streamed.error());
  HashResult hashes = std::move(*streamed);
  std::string verified = tmp;
  if (gzip) {
    auto decoded = decode_temp(job, tmp, raw);
    if (!decoded) return std::move(decoded.error());
    hashes = std::move(*decoded);
    verified = raw;
  }

  if (hashes.bytes != e.size) {
    (void)job.ctx.folder->remove_file(verified);
    return attempt_error(
        FailKind::kSizeMismatch,
        key_error("err.sizeMismatch", human_size(hashes.bytes), human_size(e.size)));
  }
  if (!same_digest(hashes.sha256, e.sha256)) {
    (void)job.ctx.folder->remove_file(verified);
    return attempt_error(FailKind::kChecksum, key_error("err.checksum"));
  }
  auto placed = put_in_place(job, verified);
  if (!placed) return std::move(placed.error());
  // A copy left by a patch that was interrupted is of no use any more.
  if (!gzip) (void)job.ctx.folder->remove_file(raw);
  return hashes;
}

}  // namespace tl::update
