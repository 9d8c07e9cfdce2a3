// Scratch benchmark of the update check's local half (not a test, not part of the build).
// Build against the bench preset's libraries, from the repository root:
//   g++ -std=c++20 -O2 -DTARVEL_DEV_OVERRIDES=1 -Isrc bench/scratch_update_check.cpp \
//       target/bench/src/libtarvel_update.a target/bench/src/libtarvel_net.a \
//       target/bench/libtarvel_base.a target/bench/libtarvel_platform.a -lcrypto -lz -lpthread \
//       -o target/bench/scratch_update_check
// Then:
//   scratch_update_check gen ROOT 100000         a tree of small files in ROOT/game
//   tarvel-publish keygen ROOT/key; tarvel-publish build ROOT/game ROOT/out --key ROOT/key --link
//   scratch_update_check check ROOT normal KEY   one check (run it twice: the second has a cache)
//   scratch_update_check cache ROOT              load and save of the cache the checks left

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "base/files.hpp"
#include "base/strings.hpp"
#include "update/cache.hpp"
#include "update/check.hpp"
#include "update/file_meta.hpp"
#include "update/game_walk.hpp"
#include "update/manifest_rules.hpp"
#include "update/path_rules.hpp"
#include "update/planner.hpp"
#include "update/safe_path.hpp"

using namespace tl;
using namespace tl::update;
using Clock = std::chrono::steady_clock;

// Times the update check as a whole and its parts one by one, on a tree it can generate itself.
// The first argument picks a command and the second is the root folder, whose game, out and cache
// subfolders connect the commands: gen fills game, while check, parse, phases and plan read the
// published manifest from out. The cache command and the planning commands load the file under
// cache, so a check has to come before them. Each measurement restarts one steady-clock timer just
// before the step and prints milliseconds.
static double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// On Linux ru_maxrss is the process's high-water mark in KiB. It never falls, so the figures
// printed between phases are the peak so far, not the memory in use at that moment.
static long max_rss_kib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string cmd = argv[1];
  fs::path root = argv[2];
  if (cmd == "gen") {
    std::size_t count = std::stoul(argv[3]);
    for (std::size_t i = 0; i < count; ++i) {
      char rel[64];
      std::snprintf(rel, sizeof rel, "tidal/data/d%03zu/f%06zu.bin", i / 1000, i);
      fs::path p = root / "game" / rel;
      // A folder holds 1,000 files and is made when its first file comes up, so the indexes must
      // run in order: file 12345 goes to d012/f012345.bin, in the folder made at 12000.
      if (i % 1000 == 0) fs::create_directories(p.parent_path());
      // Sizes run from 64 to 1,023 bytes and depend only on the index, so a repeated run gives the
      // same tree. For i = 30, 1110 % 960 = 150 gives 214 bytes of the letter 'e' (30 % 26 = 4).
      std::string content(64 + (i * 37) % 960, static_cast<char>('a' + i % 26));
      if (!write_file_atomic(p, content)) return 1;
    }
    return 0;
  }
  if (cmd == "check") {
    std::string key = trim_copy(*read_file(argv[4]));
    CheckServices services;
    services.key_text = key;
    fs::path out = root / "out";
    services.fetch = [out](const std::string& url, std::uint64_t) -> Result<std::string> {
      auto text = read_file(out / url.substr(std::string("http://bench.test/").size()));
      if (!text) return key_error("err.httpStatus", url, "404");
      return std::move(*text);
    };
    CheckRequest req;
    req.manifest_url = "http://bench.test/manifest.json";
    req.game_dir = root / "game";
    req.cache_dir = root / "cache";
    req.settings = plan_settings(default_config().update);
    req.mode = *parse_check_mode(argv[3]);
    // The state starts empty in each process, so a second run can gain only from what the first
    // left on disk.
    UpdateState state;
    std::atomic<bool> cancel{false};
    auto t = Clock::now();
    auto r = run_check(req, services, state, EventSink{}, cancel);
    double took = ms_since(t);
    if (!r) {
      std::cerr << r.error() << "\n";
      return 1;
    }
    // The answer is printed but not judged: a tree that needs an update also exits with 0, so read
    // upToDate before comparing times.
    std::cout << "check " << argv[3] << ": " << took << " ms, upToDate " << (*r)["upToDate"]
              << ", files " << (*r)["files"] << ", delete " << (*r)["delete"] << ", max rss "
              << max_rss_kib() / 1024 << " MiB\n";
    return 0;
  }
  if (cmd == "cache") {
    fs::path file = cache_file_path(root / "cache");
    auto t = Clock::now();
    Cache c = load_cache(file);
    double load = ms_since(t);
    c.dirty = true;
    t = Clock::now();
    std::string text = cache_to_json(c);
    double ser = ms_since(t);
    t = Clock::now();
    // Saving to a separate file leaves the cache of the checks as it was, so the command can be
    // repeated on the same input.
    save_cache(c, root / "cache/copy.json");
    double save = ms_since(t);
    std::cout << "cache of " << c.files.size() << " entries: load " << load << " ms, serialise "
              << ser << " ms, save " << save << " ms, max rss " << max_rss_kib() / 1024 << " MiB\n";
    return 0;
  }
  if (cmd == "parse") {
    std::string text = *read_file(root / "out/manifest.json");
    auto t = Clock::now();
    auto m = parse_manifest(text, "http://bench.test/manifest.json");
    std::cout << "parse of " << m->files.size() << " entries: " << ms_since(t) << " ms, max rss "
              << max_rss_kib() / 1024 << " MiB\n";
    return 0;
  }
  if (cmd == "phases") {
    auto t = Clock::now();
    // A baseline from outside the program: find has to stat each entry to print its size and time.
    // As it runs first, it also warms the kernel's directory and inode caches for the phases
    // below.
    std::string find = "find " + (root / "game").string() + " -printf '%s %T@\\n' > /dev/null";
    if (std::system(find.c_str()) != 0) return 1;
    std::cout << "find " << ms_since(t) << " ms\n";
    t = Clock::now();
    std::string text = *read_file(root / "out/manifest.json");
    std::cout << "read manifest " << ms_since(t) << " ms\n";
    t = Clock::now();
    auto m = parse_manifest(text, "http://bench.test/manifest.json");
    std::cout << "parse manifest " << ms_since(t) << " ms, rss " << max_rss_kib() / 1024
              << " MiB\n";
    // Releases the manifest text, so that it does not add to the memory peaks of the later phases.
    text = std::string();
    t = Clock::now();
    Cache c = load_cache(cache_file_path(root / "cache"));
    std::cout << "load cache " << ms_since(t) << " ms, rss " << max_rss_kib() / 1024 << " MiB\n";
    t = Clock::now();
    std::size_t n = 0;
    // Both callbacks do next to nothing, so the time is that of the walk itself.
    walk_game_files(
        root / "game", [](std::string_view) { return false; }, [&n](std::string_view) { ++n; });
    std::cout << "walk " << n << " files " << ms_since(t) << " ms\n";
    t = Clock::now();
    n = 0;
    for (const FileEntry& e : m->files) n += file_meta(root / "game" / e.path) ? 1 : 0;
    std::cout << "lstat " << n << " files " << ms_since(t) << " ms\n";
    // The same files as in the lstat phase, but through one reader kept for the whole loop. The
    // timer starts before the block and is read after it, so building and destroying the reader
    // count too.
    t = Clock::now();
    {
      MetaReader reader(root / "game");
      n = 0;
      for (const FileEntry& e : m->files) n += reader.read(e.path) ? 1 : 0;
    }
    std::cout << "MetaReader " << n << " files " << ms_since(t) << " ms\n";
    t = Clock::now();
    {
      PathRules rules(default_config().update.protect, {}, {});
      n = 0;
      for (const FileEntry& e : m->files) n += rules.is_protected(e.path) ? 1 : 0;
    }
    std::cout << "protect globs " << ms_since(t) << " ms\n";
    t = Clock::now();
    {
      SafeJoin join(root / "game");
      n = 0;
      for (const FileEntry& e : m->files) n += join.join(e.path) ? 1 : 0;
    }
    std::cout << "safe joins " << ms_since(t) << " ms\n";
    t = Clock::now();
    n = 0;
    for (const FileEntry& e : m->files) n += cache_lookup(c, e.path, e.size, 0) ? 1 : 0;
    std::cout << "cache lookups " << ms_since(t) << " ms\n";
    // Moves the manifest out of m, so the phases that loop over m->files must stay above this
    // line.
    PlanRequest req{std::make_shared<const Manifest>(std::move(*m)),
                    root / "game",
                    plan_settings(default_config().update),
                    CheckMode::kNormal,
                    "x",
                    {}};
    ProgressReporter progress(EventSink{});
    std::atomic<bool> cancel{false};
    t = Clock::now();
    auto plan = plan_update(req, c, progress, cancel);
    std::cout << "plan " << ms_since(t) << " ms, rss " << max_rss_kib() / 1024 << " MiB\n";
    // Same request and cache, with pruning off: if the first plan took 900 ms and this one 600 ms,
    // about 300 ms went into pruning.
    req.settings.prune_unknown = false;
    t = Clock::now();
    plan = plan_update(req, c, progress, cancel);
    std::cout << "plan without pruning " << ms_since(t) << " ms\n";
    return 0;
  }
  if (cmd == "plan") {
    std::string text = *read_file(root / "out/manifest.json");
    auto m = parse_manifest(text, "http://bench.test/manifest.json");
    Cache c = load_cache(cache_file_path(root / "cache"));
    PlanRequest req{std::make_shared<const Manifest>(std::move(*m)),
                    root / "game",
                    plan_settings(default_config().update),
                    CheckMode::kNormal,
                    "x",
                    {}};
    ProgressReporter progress(EventSink{});
    std::atomic<bool> cancel{false};
    // Parsing and loading stay outside the timer. Three separate times show how far the first plan
    // differs from the repeats.
    for (int i = 0; i < 3; ++i) {
      auto t = Clock::now();
      auto plan = plan_update(req, c, progress, cancel);
      std::cout << "plan " << ms_since(t) << " ms\n";
    }
    return 0;
  }
  return 2;
}
