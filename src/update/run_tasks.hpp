#pragma once
// The download tasks of one update run on a fixed set of worker threads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/http.hpp"
#include "update/download.hpp"

namespace tl::update {

struct TasksResult {
  std::uint64_t installed = 0;
  // The first failure in list order ("err.file|path", "err.noSpace|...", "err.task|..."); none
  // when every task succeeded or ended because of the cancel flag.
  std::optional<std::string> error;
};

// Runs one download_item per item on `workers` threads (at least 1, at most one per item), each
// thread with its own session of `client`, so each reuses its connections from file to file.
// Items are started in list order and collected in list order; when a collected task has
// failed, the cancel flag is set so that the running ones stop at their next cancellation
// point. A task that throws counts as failed with "err.task|" + the exception's text. Blocking;
// returns when every thread has ended.
TasksResult run_download_tasks(const std::vector<DownloadItem>& items,
                               const DownloadContext& context, const net::HttpClient& client,
                               std::size_t workers);

}  // namespace tl::update
