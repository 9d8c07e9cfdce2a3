/*
 * In builds with TARVEL_DEV_OVERRIDES, ends the process at one point chosen through the
 * environment. The setting is parsed on first use into a name and a pass number; the overload
 * taking a file builds its name and hands over to the plain one, which compares, counts and exits.
 */
#include "base/crash_point.hpp"

#if defined(TARVEL_DEV_OVERRIDES)

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/resources.hpp"

namespace tl {

namespace {

struct Target {
  std::string name;
  unsigned long pass = 1;
};

// The point to die at, read once: the environment does not change under a running process.
const std::optional<Target>& target() {
  static const std::optional<Target> parsed = []() -> std::optional<Target> {
    auto text = dev_override("TARVEL_DEV_CRASH_AT");
    if (!text) return std::nullopt;
    Target t{*text, 1};
    // Splits at the last '@': "a@3" means the third pass of "a". Unless a whole positive number
    // follows, the entire text stays the name, so "a@0" waits for a point called "a@0".
    if (auto at = text->rfind('@'); at != std::string::npos) {
      unsigned long n = 0;
      const char* first = text->data() + at + 1;
      const char* last = text->data() + text->size();
      auto [end, ec] = std::from_chars(first, last, n);
      if (ec == std::errc() && end == last && n > 0) {
        t.name = text->substr(0, at);
        t.pass = n;
      }
    }
    return t;
  }();
  return parsed;
}

std::atomic<unsigned long> g_passes{0};  // passes of the target point so far

}  // namespace

void crash_point(std::string_view name) {
  const auto& t = target();
  if (!t || name != t->name) return;
  // The atomic count lets just one thread see the N-th pass; fetch_add returns the old value,
  // hence the + 1.
  if (g_passes.fetch_add(1) + 1 != t->pass) return;
  std::fprintf(stderr, "crash point %.*s reached\n", static_cast<int>(name.size()), name.data());
  std::_Exit(kCrashPointExitCode);
}

void crash_point(std::string_view step, const std::filesystem::path& file) {
  if (!target()) return;
  std::string name(step);
  name += ':';
  name += file.filename().string();
  crash_point(name);
}

}  // namespace tl

#endif
