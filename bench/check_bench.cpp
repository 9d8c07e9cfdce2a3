// The helper program of bench/run-check-bench (not a test; built as tarvel-check-bench).
//
//   tarvel-check-bench gen-mixed DIR       a tree of about 1.3 GiB in ~3,000 files of mixed sizes
//   tarvel-check-bench gen-small DIR COUNT a tree of COUNT files of 64 to 1,023 bytes
//   tarvel-check-bench cache FILE [RUNS]   load and save of a filecache.json, best of RUNS (default
//   5)
//   tarvel-check-bench check RELEASE GAME CACHE KEY [RUNS]
//                                          normal checks of GAME in this process against the
//                                          release folder RELEASE (manifest.json and its .sig read
//                                          from disk), cache folder CACHE, public key file KEY;
//                                          time of each run and the peak RSS
//
// The in-process check reads the manifest without the launcher's manifest size cap, so that
// releases beyond it (1,000,000 files) can be measured; everything else is the launcher's check.
//
// Trees are deterministic: the same arguments give the same bytes.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "base/config.hpp"
#include "base/event_sink.hpp"
#include "update/cache.hpp"
#include "update/check.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// xorshift64: fast, deterministic filler.
struct Bytes {
  std::uint64_t x;
  explicit Bytes(std::uint64_t seed) : x(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t next() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  }
  void fill(std::vector<char>& buf, std::size_t n) {
    buf.resize((n + 7) / 8 * 8);
    for (std::size_t i = 0; i < buf.size(); i += 8) {
      std::uint64_t v = next();
      std::copy_n(reinterpret_cast<const char*>(&v), 8, buf.data() + i);
    }
    buf.resize(n);
  }
};

bool write_file(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  Bytes gen(seed);
  std::vector<char> buf;
  for (std::uint64_t left = size; left > 0;) {
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 20));
    gen.fill(buf, n);
    out.write(buf.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  return static_cast<bool>(out);
}

// A game-like mix: many small files, a few hundred medium ones, and large archives that carry
// chunk hashes (8 MiB and more with the publishing tool's defaults).
int gen_mixed(const fs::path& root) {
  Bytes sizes(7);
  std::uint64_t total = 0;
  std::size_t files = 0;
  struct Group {
    const char* folder;
    std::size_t count;
    std::uint64_t min;
    std::uint64_t span;
  };
  const Group groups[] = {
      {"tidal/surfaces", 2500, 4 << 10, 124 << 10},  // 4 KiB .. 128 KiB
      {"tidal/sounds", 400, 256 << 10, 1792 << 10},  // 256 KiB .. 2 MiB
      {"tidal/packs", 60, 8 << 20, 10 << 20},        // 8 MiB .. 18 MiB
      {"tidal", 2, 48 << 20, 8 << 20},               // 48 MiB .. 56 MiB
  };
  for (const Group& g : groups) {
    for (std::size_t i = 0; i < g.count; ++i) {
      std::uint64_t size = g.min + sizes.next() % g.span;
      char name[64];
      std::snprintf(name, sizeof name, "d%02zu/file%05zu.bin", i % 37, i);
      if (!write_file(root / g.folder / name, size, ++files)) return 1;
      total += size;
    }
  }
  std::cout << "generated " << files << " files, " << total << " bytes in " << root << "\n";
  return 0;
}

int gen_small(const fs::path& root, std::size_t count) {
  std::vector<char> buf;
  Bytes gen(11);
  for (std::size_t i = 0; i < count; ++i) {
    char rel[64];
    std::snprintf(rel, sizeof rel, "tidal/data/d%03zu/f%06zu.bin", i / 1000, i);
    fs::path p = root / rel;
    if (i % 1000 == 0) fs::create_directories(p.parent_path());
    gen.fill(buf, 64 + gen.next() % 960);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (!out) return 1;
  }
  std::cout << "generated " << count << " files in " << root << "\n";
  return 0;
}

int cache(const fs::path& file, int runs) {
  double best_load = 1e9;
  double best_save = 1e9;
  std::size_t entries = 0;
  const fs::path copy = file.parent_path() / "bench-copy.json";
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    tl::update::Cache c = tl::update::load_cache(file);
    best_load = std::min(best_load, ms_since(t));
    entries = c.files.size();
    c.dirty = true;
    t = Clock::now();
    tl::update::save_cache(c, copy);
    best_save = std::min(best_save, ms_since(t));
  }
  std::error_code ec;
  fs::remove(copy, ec);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("cache of %zu entries: load %.1f ms, save %.1f ms (best of %d), max rss %ld MiB\n",
              entries, best_load, best_save, runs, ru.ru_maxrss / 1024);
  return entries == 0 ? 1 : 0;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

int check(const fs::path& release, const fs::path& game, const fs::path& cache_dir,
          const fs::path& key_file, int runs) {
  using namespace tl::update;
  CheckServices services;
  // Files instead of HTTP, and no size cap: the bench's own release is trusted to be sane.
  services.fetch = [&release](const std::string& url, std::uint64_t) -> tl::Result<std::string> {
    const bool sig = url.ends_with(".sig");
    return read_all(release / (sig ? "manifest.json.sig" : "manifest.json"));
  };
  std::string key = read_all(key_file);
  services.key_text = key;
  CheckRequest request;
  request.manifest_url = "bench:/manifest.json";
  request.game_dir = game;
  request.cache_dir = cache_dir;
  request.settings = plan_settings(tl::default_config().update);  // the launcher's defaults
  request.mode = CheckMode::kNormal;
  std::atomic<bool> cancel{false};
  double best = 1e12;
  for (int i = 0; i < runs; ++i) {
    UpdateState state;
    auto t = Clock::now();
    auto answer = run_check(request, services, state, tl::EventSink{}, cancel);
    const double ms = ms_since(t);
    best = std::min(best, ms);
    if (!answer || !(*answer)["upToDate"].get<bool>()) {
      std::cerr << "the check did not find the tree up to date\n";
      return 1;
    }
    std::printf("run %d: %.1f ms\n", i + 1, ms);
  }
  std::printf("best %.1f ms, peak rss %ld KiB\n", best, peak_rss_kib());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "gen-mixed") return gen_mixed(args[1]);
  if (args.size() == 3 && args[0] == "gen-small") return gen_small(args[1], std::stoul(args[2]));
  if ((args.size() == 2 || args.size() == 3) && args[0] == "cache") {
    return cache(args[1], args.size() == 3 ? std::stoi(args[2]) : 5);
  }
  if ((args.size() == 5 || args.size() == 6) && args[0] == "check") {
    return check(args[1], args[2], args[3], args[4], args.size() == 6 ? std::stoi(args[5]) : 1);
  }
  std::cerr << "usage: tarvel-check-bench gen-mixed DIR | gen-small DIR COUNT | cache FILE [RUNS]"
               " | check RELEASE GAME CACHE KEY [RUNS]\n";
  return 2;
}
