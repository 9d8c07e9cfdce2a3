// Pieces shared by the full download and the partial update: the request, the classification of
// HTTP-layer failures and of write failures, the byte range a 206 answer carries, making room for
// a temporary file and renaming a verified one into place.

#include <cerrno>
#include <thread>

#include "base/crash_point.hpp"
#include "base/files.hpp"
#include "platform/files.hpp"
#include "platform/game_folder.hpp"
#include "update/download_job.hpp"
#include "update/download_range.hpp"

namespace tl::update {

std::string ItemJob::shown(std::string_view relative) const {
  // Game-relative paths use "/"; shown in the system's own separators throughout.
  return path_text((ctx.folder->root() / fs::path(relative)).make_preferred());
}

namespace {

bool lists_every_chunk(const FileEntry& entry) {
  const std::uint64_t chunk = entry.chunk();
  if (chunk == 0 || entry.size == 0) return false;
  return entry.chunks().size() == entry.size / chunk + (entry.size % chunk != 0 ? 1 : 0);
}

}  // namespace

std::uint64_t ItemJob::verify_chunk() const {
  return lists_every_chunk(entry) ? 0 : entry.chunk();
}

void ItemJob::record_chunks(HashResult& verified) const {
  if (verified.chunks.empty() && lists_every_chunk(entry)) verified.chunks = entry.chunks();
}

net::HttpRequest transfer_request(const ItemJob& job, net::HttpMethod method) {
  net::HttpRequest request;
  request.method = method;
  request.url = job.url;
  request.stall_limit = job.ctx.timings.stall_limit;
  request.cancel = job.ctx.cancel;
  return request;
}

AttemptError transfer_failure(const ItemJob& job, const net::HttpError& error) {
  if (error.kind == net::HttpErrorKind::kCancelled) return cancelled_error();
  if (error.is_transport()) {
    if (job.ctx.routes != nullptr) net::forget_route(*job.ctx.routes, error);
    return attempt_error(FailKind::kNoServer, key_error("err.noServer"));
  }
  return attempt_error(FailKind::kSystem, plain_error(error.text));
}

std::uint64_t clear_temp(const platform::GameFolder& folder, const std::string& tmp) {
  platform::NodeStatus st = folder.status(tmp);
  if (st.kind == platform::NodeStatus::Kind::kFile) return st.size;
  if (st.kind != platform::NodeStatus::Kind::kMissing) (void)folder.remove_all(tmp);
  return 0;
}

AttemptStatus put_in_place(ItemJob& job, const std::string& from) {
  constexpr int kRenameTries = 5;
  std::error_code ec;
  for (int attempt = 1; attempt <= kRenameTries; ++attempt) {
    crash_point("before-rename", job.rel);
    ec = job.ctx.folder->rename(from, job.rel);
    crash_point("after-rename", job.rel);
    if (!ec) return Done{};
    if (attempt < kRenameTries) std::this_thread::sleep_for(job.ctx.timings.rename_pause * attempt);
  }
  return attempt_error(FailKind::kReplace,
                       key_error("err.replace", job.shown(job.rel), error_text(ec)));
}

AttemptError write_failure(const std::error_code& ec) {
  bool full = ec == std::errc::no_space_on_device;
#ifdef EDQUOT  // a quota is a full disk for this user (Windows reports both as a full disk)
  full = full || (ec.category() == std::generic_category() && ec.value() == EDQUOT);
#endif
  return attempt_error(full ? FailKind::kDiskFull : FailKind::kSystem, plain_error(error_text(ec)));
}

std::optional<std::uint64_t> content_range_start(std::string_view value) {
  // "bytes START-END/TOTAL"
  std::string_view v = value;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  if (v.size() < 6 || v.substr(0, 6) != "bytes ") return std::nullopt;
  v.remove_prefix(6);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  std::uint64_t start = 0;
  std::size_t digits = 0;
  while (digits < v.size() && v[digits] >= '0' && v[digits] <= '9') {
    if (digits == 19) return std::nullopt;
    start = start * 10 + static_cast<std::uint64_t>(v[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits >= v.size() || v[digits] != '-') return std::nullopt;
  return start;
}

}  // namespace tl::update
