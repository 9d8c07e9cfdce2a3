/*
 * Downloads a list of items on several threads and reduces the outcomes to a count of installed
 * files and one error. Workers draw the next index from a shared counter and fill that item's
 * slot, while the calling thread reads the slots in list order. The error kept is therefore that
 * of the earliest failed item in the list, unless a thread could not be started. Every slot must
 * be filled, or the caller would wait forever.
 */
#include "update/run_tasks.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace tl::update {

namespace {

ItemOutcome task_failure(std::string description) {
  ItemOutcome out;
  out.kind = ItemOutcome::Kind::kFailed;
  out.error = key_error("err.task", description).wire();
  out.cause = out.error;
  return out;
}

// The outcomes of the tasks, filled by the workers and read in list order by the run.
class Outcomes {
 public:
  explicit Outcomes(std::size_t n) : outcomes_(n), done_(n, false) {}

  void put(std::size_t i, ItemOutcome outcome) {
    {
      std::lock_guard lock(mutex_);
      outcomes_[i] = std::move(outcome);
      done_[i] = true;
    }
    cv_.notify_all();
  }

  ItemOutcome take(std::size_t i) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return done_[i]; });
    // Moves the outcome out, so each index may be taken once.
    return std::move(outcomes_[i]);
  }

 private:
  std::mutex mutex_;  // guards outcomes_ and done_
  std::condition_variable cv_;
  std::vector<ItemOutcome> outcomes_;
  std::vector<bool> done_;
};

}  // namespace

TasksResult run_download_tasks(const std::vector<DownloadItem>& items,
                               const DownloadContext& context, const net::HttpClient& client,
                               std::size_t workers) {
  TasksResult result;
  const std::size_t n = items.size();
  if (n == 0) return result;
  // More threads than items would find no work: 6 workers for 2 items become 2.
  workers = std::clamp<std::size_t>(workers, 1, n);

  Outcomes outcomes(n);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // Each worker opens its own session at its first item and reuses it. Opening happens inside
    // the try, so a failure there becomes that item's outcome.
    std::optional<net::HttpSession> session;
    while (true) {
      std::size_t i = next.fetch_add(1);
      if (i >= n) return;
      ItemOutcome outcome;
      // An exception that left the thread function would end the whole process.
      try {
        if (!session) session.emplace(client.session());
        outcome = download_item(items[i], context, *session);
      } catch (const std::exception& e) {
        outcome = task_failure(e.what());
      } catch (...) {
        outcome = task_failure("unknown failure");
      }
      outcomes.put(i, std::move(outcome));
    }
  };

  std::vector<std::thread> threads;
  try {
    for (std::size_t w = 0; w < workers; ++w) threads.emplace_back(work);
  } catch (const std::exception& e) {
    // Without a thread for them, the items nobody took fail; the threads that run finish theirs.
    context.cancel->store(true);
    result.error = key_error("err.task", e.what()).wire();
    // With no worker, nothing would fill the slots and the loop below would block; a single one is
    // enough to go through the list.
    if (threads.empty()) return result;
  }

  for (std::size_t i = 0; i < n; ++i) {
    ItemOutcome outcome = outcomes.take(i);
    switch (outcome.kind) {
      case ItemOutcome::Kind::kInstalled:
        ++result.installed;
        break;
      case ItemOutcome::Kind::kFailed:
        // Tells the other tasks to stop, but the loop reads on, so files installed meanwhile are
        // still counted.
        context.cancel->store(true);
        if (!result.error) result.error = std::move(outcome.error);
        break;
      case ItemOutcome::Kind::kCancelled:
        break;
    }
  }
  for (std::thread& t : threads) t.join();
  return result;
}

}  // namespace tl::update
