#pragma once
// Shared helpers of the update engine tests: entries made from real contents, game folders in
// temporary trees, and an event recorder.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/crypto.hpp"
#include "base/event_sink.hpp"
#include "support/sandbox.hpp"
#include "update/manifest.hpp"

namespace tl::update {
namespace fs = std::filesystem;
}  // namespace tl::update

namespace tl::update::test {

using tl::test::read_text;
using tl::test::TempDir;
using tl::test::write_text;
namespace fs = std::filesystem;

inline Digest digest_of(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return Digest::of(h.finish());
}

// An entry describing `content` at `path`; with `chunk`, its chunk hashes too.
inline FileEntry entry_for(std::string path, std::string_view content, std::uint64_t chunk = 0) {
  FileEntry e;
  e.path = std::move(path);
  e.size = content.size();
  e.sha256 = digest_of(content);
  if (chunk != 0) e.transfer.edit().chunk = chunk;
  for (std::size_t at = 0; chunk != 0 && at < content.size(); at += chunk) {
    e.transfer.edit().chunks.push_back(digest_of(content.substr(at, chunk)));
  }
  e.base = SharedText("http://patch.test/files");
  return e;
}

// Records every event, from any thread.
class EventLog {
 public:
  EventSink sink() {
    return EventSink([this](std::string_view name, const Json& payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(name), payload);
    });
  }
  std::vector<std::pair<std::string, Json>> all() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Json> named(std::string_view name) {
    std::vector<Json> out;
    for (auto& [n, p] : all()) {
      if (n == name) out.push_back(p);
    }
    return out;
  }

 private:
  std::mutex mutex_;  // guards events_
  std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace tl::update::test

#include <map>

#include "update/fetch_text.hpp"

namespace tl::update::test {

// A stand-in for the patch server: address -> text; a missing address fails like a 404. Each
// address may also have a queue of answers served before its fixed text (a file replaced on the
// server between two downloads).
class FakeServer {
 public:
  void put(const std::string& url, std::string text) {
    std::lock_guard lock(mutex_);
    texts_[url] = std::move(text);
  }
  void remove(const std::string& url) {
    std::lock_guard lock(mutex_);
    texts_.erase(url);
  }
  void queue(const std::string& url, std::string text) {
    std::lock_guard lock(mutex_);
    queued_[url].push_back(std::move(text));
  }
  int requests(const std::string& url) {
    std::lock_guard lock(mutex_);
    return counts_[url];
  }
  // The cap each address was last asked with.
  std::uint64_t cap(const std::string& url) {
    std::lock_guard lock(mutex_);
    return caps_[url];
  }
  FetchText fetcher() {
    return [this](const std::string& url, std::uint64_t max_bytes) -> Result<std::string> {
      std::lock_guard lock(mutex_);
      ++counts_[url];
      caps_[url] = max_bytes;
      if (auto q = queued_.find(url); q != queued_.end() && !q->second.empty()) {
        std::string text = std::move(q->second.front());
        q->second.erase(q->second.begin());
        return text;
      }
      auto it = texts_.find(url);
      if (it == texts_.end()) return key_error("err.httpStatus", url, "404");
      return it->second;
    };
  }

 private:
  std::mutex mutex_;  // guards the maps
  std::map<std::string, std::string> texts_;
  std::map<std::string, std::vector<std::string>> queued_;
  std::map<std::string, int> counts_;
  std::map<std::string, std::uint64_t> caps_;
};

}  // namespace tl::update::test
