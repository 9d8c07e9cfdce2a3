// The partial update of one attempt: the changed byte ranges written into the installed file at
// their offsets, then the whole file verified.

#include <limits>

#include "base/files.hpp"
#include "update/download_job.hpp"
#include "update/download_range.hpp"
#include "update/transfer_hash.hpp"

namespace tl::update {

namespace {

AttemptError no_ranges() {
  return attempt_error(FailKind::kPartial, key_error("err.noRanges"));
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

AttemptStatus probe(ItemJob& job) {
  net::HttpResult head = job.session.fetch(transfer_request(job, net::HttpMethod::kHead), 0);
  if (!head) return transfer_failure(job, head.error());
  if (head->status < 200 || head->status > 299 || !accepts_byte_ranges(head.value()) ||
      !head->headers.has("Content-Length")) {
    return no_ranges();
  }
  return Done{};
}

// Fetches one range into `file` at its offset.
AttemptStatus fetch_range(ItemJob& job, platform::GameFile& file, const ByteRange& range) {
  net::HttpRequest request = transfer_request(job, net::HttpMethod::kGet);
  request.headers.set("Range",
                      "bytes=" + std::to_string(range.start) + "-" + std::to_string(range.end));
  std::uint64_t offset = range.start;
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
      if (auto ec = file.write_at(offset, piece.data(), take)) {
        failure = write_failure(ec);
        return false;
      }
      offset += take;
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

}  // namespace

AttemptResult<HashResult> partial_update(ItemJob& job) {
  if (auto probed = probe(job); !probed) return std::move(probed.error());

  const platform::GameFolder& folder = *job.ctx.folder;
  std::error_code ec;
  platform::GameFile file = folder.open_file(job.rel, platform::FileOpen::kUpdate, ec);
  if (ec) return attempt_error(FailKind::kOpen, key_error("err.open", job.shown(job.rel)));
  for (const ByteRange& range : job.item.ranges) {
    if (auto fetched = fetch_range(job, file, range); !fetched) return std::move(fetched.error());
  }
  if (auto closed = file.close()) return write_failure(closed);

  platform::GameFile patched = folder.open_file(job.rel, platform::FileOpen::kRead, ec);
  if (ec) return attempt_error(FailKind::kOpen, key_error("err.open", job.shown(job.rel)));
  ContentHasher hasher(job.verify_chunk());
  auto fed = feed_file(patched, hasher, std::numeric_limits<std::uint64_t>::max(), job.ctx.cancel,
                       job.buffer);
  if (!fed) {
    if (job.cancelled()) return cancelled_error();
    return attempt_error(FailKind::kSystem, fed.take_error());
  }
  HashResult hashes = hasher.finish();
  if (!same_digest(hashes.sha256, job.entry.sha256)) {
    return attempt_error(FailKind::kPartial, key_error("err.partialMismatch"));
  }
  return hashes;
}

}  // namespace tl::update
