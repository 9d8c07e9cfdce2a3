/*
 * Sets up a whole update run inside one temporary tree. Entries are added to the shared manifest
 * and written where the loopback server can serve them, a plan built from those entries is stored
 * in the update state, and the run then takes its inputs from that same state. Events and the
 * cache saved under the data folder are read back afterwards. Add entries first, then plan, then
 * run.
 */
#pragma once
// What the update-run tests share: a stored plan over files served on loopback, and a run of it
// with short retry pauses.

#include <gtest/gtest.h>

#include "download_world.hpp"
#include "update/run.hpp"
#include "update/version_record.hpp"

namespace tl::update::test {

struct RunWorld {
  // Declared first because the paths below are built from it, and destroyed last, after the server
  // that serves out of it.
  TempDir dir;
  fs::path game = dir.path() / "Game";
  fs::path data = dir.path() / "Data";
  fs::path served = dir.path() / "server";
  tl::test::LoopbackServer server;
  UpdateState state;
  EventLog events;
  std::atomic<bool> cancel{false};
  net::RouteState routes;
  RunRequest request;
  RunServices services;
  std::shared_ptr<Manifest> manifest = std::make_shared<Manifest>();

  RunWorld() {
    fs::create_directories(game);
    fs::create_directories(served);
    server.serve_folder("/files/", served);
    manifest->version = "2.0.0";
    manifest->generated = "2026-12-01T10:00:00Z";
    manifest->overlay_stamp = "guild:3";
    request.game_dir = game;
    request.data_dir = data;
    services.build_client = [] {
      return Result<net::GeneralClient>(net::GeneralClient{DownloadWorld::make_client(), nullptr});
    };
    // An empty optional means the free space is unknown, so the disk of the test machine plays no
    // part.
    services.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(); };
    services.routes = &routes;
    services.timings.retry_pauses = {std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                                     std::chrono::milliseconds(1)};
    services.timings.rename_pause = std::chrono::milliseconds(1);
  }

  // Adds a manifest entry for `content`, served at /files/path.
  void add(const std::string& path, const std::string& content, bool overlay = false) {
    write_text(served / path, content);
    FileEntry e = entry_for(path, content);
    e.base = SharedText(server.url("/files"));
    e.overlay = overlay;
    manifest->files.push_back(std::move(e));
  }

  // Stores a plan for `game` downloading `downloads` (paths of added entries) and deleting
  // `deletes`.
  void plan(const std::vector<std::string>& downloads, std::vector<std::string> deletes = {}) {
    UpdatePlan p;
    p.game_dir = game;
    p.manifest = manifest;
    for (const std::string& path : downloads) {
      for (const FileEntry& e : manifest->files) {
        // The item points into manifest->files, so adding an entry after plan() may reallocate the
        // vector and leave the stored plan dangling. A path that matches no entry is skipped
        // silently.
        if (e.path == path) p.downloads.push_back(DownloadItem{&e, {}, e.size});
      }
    }
    p.deletes = std::move(deletes);
    store_plan(state, std::move(p));
  }

  Result<Json> run() { return start_update(request, services, state, events.sink(), cancel); }

  Cache saved_cache() const { return load_cache(cache_file_path(data / "cache")); }
  void save_cache_with(const std::function<void(Cache&)>& edit) const {
    Cache c = saved_cache();
    edit(c);
    c.dirty = true;
    update::save_cache(c, cache_file_path(data / "cache"));
  }
  std::vector<std::string> phases() {
    std::vector<std::string> out;
    for (const Json& p : events.named("update:progress")) {
      std::string phase = p["phase"].get<std::string>();
      // Only neighbouring repeats collapse: a, a, b, a gives a, b, a, so a phase that is entered
      // again shows up.
      if (out.empty() || out.back() != phase) out.push_back(phase);
    }
    return out;
  }
};

}  // namespace tl::update::test
