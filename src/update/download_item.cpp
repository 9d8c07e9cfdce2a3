// The download task: permit, address and ticket, attempts, and the one retry policy.

#include <iostream>
#include <thread>

#include "base/saturating.hpp"
#include "base/strings.hpp"
#include "net/auth_tokens.hpp"
#include "platform/files.hpp"
#include "platform/game_folder.hpp"
#include "update/download.hpp"
#include "update/download_job.hpp"
#include "update/manifest_rules.hpp"
#include "update/ranges.hpp"
#include "update/safe_path.hpp"

namespace tl::update {

namespace {

constexpr unsigned kMaxRetries = 3;
constexpr auto kPauseSlice = std::chrono::milliseconds(50);

class Permit {
 public:
  explicit Permit(std::counting_semaphore<>& permits) : permits_(permits) { permits_.acquire(); }
  ~Permit() { permits_.release(); }
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;

 private:
  std::counting_semaphore<>& permits_;
};

// The ticket the process holds now, if any.
std::optional<std::string> current_ticket(const net::AccountContext* account) {
  if (account == nullptr || !account->ticket) return std::nullopt;
  std::lock_guard lock(account->ticket->mutex);
  if (account->ticket->ticket.empty()) return std::nullopt;
  return account->ticket->ticket;
}

// Waits `pause`; false when the cancel flag was set meanwhile.
bool pause_unless_cancelled(std::chrono::milliseconds pause, const std::atomic<bool>& cancel) {
  auto end = std::chrono::steady_clock::now() + pause;
  while (!cancel.load(std::memory_order_relaxed)) {
    auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(kPauseSlice, end - now));
  }
  return false;
}

std::uint64_t ranges_total(const std::vector<ByteRange>& ranges) {
  std::uint64_t total = 0;
  for (const ByteRange& r : ranges) total += r.end - r.start + 1;
  return total;
}

AttemptResult<HashResult> run_attempt(ItemJob& job) {
  if (!normalize_game_path(job.entry.path, job.rel)) {
    return attempt_error(FailKind::kBadPath, key_error("err.badManifestPath"));
  }
  if (std::size_t slash = job.rel.rfind('/'); slash != std::string::npos) {
    // Other failures here are reported by the open that follows.
    std::error_code ec = job.ctx.folder->make_folders(std::string_view(job.rel).substr(0, slash));
    if (ec == std::errc::cross_device_link) {
      return attempt_error(FailKind::kBadPath, key_error("err.badManifestPath"));
    }
  }
  ProgressReporter& progress = *job.ctx.progress;
  if (!job.item.ranges.empty()) {
    progress.set_detail(
        key_error("detail.partial", human_size(ranges_total(job.item.ranges))).wire());
    auto patched = partial_update(job);
    if (patched) return patched;
    if (job.cancelled()) return cancelled_error();
    // The whole file would need at least the room the copy lacked.
    if (patched.error().kind == FailKind::kDiskFull) return std::move(patched.error());
    job.take_back();
    if (!job.total_widened) {
      // The run's total planned the ranges; the whole file comes instead (once per item).
      std::uint64_t whole = full_download_size(job.entry);
      if (whole > job.item.download_size) progress.add_bytes_total(whole - job.item.download_size);
      job.total_widened = true;
    }
    progress.set_detail("detail.noRanges");
  } else {
    progress.set_detail(human_size(job.item.download_size));
  }
  return full_download(job);
}

// The space a file needs while it is fetched: its download, plus its decoded copy for gzip; a
// patch is written into a whole new copy of the file.
std::uint64_t space_needed(const DownloadItem& item) {
  const FileEntry& e = *item.entry;
  if (!item.ranges.empty()) return e.size;
  return e.is_gzip() ? add_saturating(item.download_size, e.size) : item.download_size;
}

std::string no_space_error(const DownloadItem& item, const platform::GameFolder& folder,
                           const std::string& rel) {
  fs::path where = folder.root();
  if (std::size_t slash = rel.rfind('/'); slash != std::string::npos) {
    where /= fs::path(rel.substr(0, slash));
  }
  std::uint64_t free = platform::free_space(where).value_or(0);
  return key_error("err.noSpace", human_size(space_needed(item)), human_size(free)).wire();
}

void record_installed(const ItemJob& job, HashResult hashes) {
  job.record_chunks(hashes);
  platform::NodeStatus st = job.ctx.folder->status(job.rel);
  if (st.kind != platform::NodeStatus::Kind::kFile) return;  // never vouch for what is not there
  CacheEntry entry{st.size, st.mtime_ms > 0 ? static_cast<std::uint64_t>(st.mtime_ms) : 0,
                   hashes.sha256, std::move(hashes.chunks), job.entry.chunk()};
  job.ctx.cache->with([&](Cache& cache) { cache_put(cache, job.entry, std::move(entry)); });
}

}  // namespace

std::string with_ticket(const std::string& url, const std::optional<std::string>& ticket) {
  if (!ticket) return url;
  return url + (url.find('?') == std::string::npos ? "?" : "&") + *ticket;
}

ItemOutcome download_item(const DownloadItem& item, const DownloadContext& ctx,
                          net::HttpSession& session) {
  ItemOutcome out;
  Permit permit(*ctx.permits);
  const FileEntry& entry = *item.entry;
  if (ctx.cancel->load()) {
    out.kind = ItemOutcome::Kind::kCancelled;
    out.error = out.cause = "err.cancelled";
    return out;
  }
  ctx.progress->set_file(entry.path);

  std::string address =
      file_url(entry.file_base(), entry.url().empty() ? entry.path.view() : entry.url());
  // Another host never sees the ticket, and a refusal of its own cannot be mended by one.
  const bool ticket_allowed = ctx.ticket_scope.allows(address);
  std::optional<std::string> ticket =
      ticket_allowed ? current_ticket(ctx.account) : std::optional<std::string>();
  ItemJob job{ctx, item, entry, session, {}, with_ticket(address, ticket), 0, {}, false};
  bool ticket_renewed = false;
  FailKind last_kind = FailKind::kSystem;

  while (true) {
    auto attempt = run_attempt(job);
    if (attempt) {
      ctx.progress->add_files(1);
      record_installed(job, std::move(*attempt));
      out.kind = ItemOutcome::Kind::kInstalled;
      out.cause.clear();
      return out;
    }
    AttemptError& failure = attempt.error();
    out.cause = failure.text;
    last_kind = failure.kind;
    if (ctx.cancel->load()) {
      out.kind = ItemOutcome::Kind::kCancelled;
      out.error = "err.cancelled";
      return out;
    }
    job.take_back();
    if (failure.ticket_refused()) {
      if (!ticket_allowed) break;  // no ticket goes to that host: none can help
      if (ctx.account == nullptr) {
        out.cause = "err.needAccount";
        break;
      }
      if (ticket_renewed) break;
      // A fresh ticket, once per task; this attempt is not counted as a retry.
      ticket_renewed = true;
      ticket = net::fetch_download_ticket(ctx.account, ticket);
      job.url = with_ticket(address, ticket);
      continue;
    }
    if (out.retries >= kMaxRetries || !failure.retryable()) break;
    ++out.retries;
    ctx.progress->set_detail(key_error("detail.retry", std::to_string(out.retries)).wire());
    if (!pause_unless_cancelled(ctx.timings.retry_pauses[out.retries - 1], *ctx.cancel)) {
      out.kind = ItemOutcome::Kind::kCancelled;
      out.error = "err.cancelled";
      return out;
    }
  }

  std::cerr << "download of " << entry.path << " failed: " << out.cause << "\n";
  out.kind = ItemOutcome::Kind::kFailed;
  out.error = last_kind == FailKind::kDiskFull ? no_space_error(item, *ctx.folder, job.rel)
                                               : key_error("err.file", entry.path).wire();
  return out;
}

}  // namespace tl::update
