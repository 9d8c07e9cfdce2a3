// The safe join: a canonical path is plain ("a/b", no ".", "..", empty or odd segments) and
// canonical again; a path it accepts names a place inside the game folder even through the
// symbolic links of the folder (one pointing inside, one outside); two paths naming the same
// file by the update engine's rule agree with their canonical forms.

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/strings.hpp"
#include "fuzz_support.hpp"
#include "update/path_key.hpp"
#include "update/safe_path.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tl::update;

struct World {
  fs::path root;
  fs::path real_root;
  World() {
    fs::path base = tl::fuzz::fresh_dir("join");
    root = base / "game";
    fs::create_directories(root / "tidal" / "data");
    fs::create_directories(base / "outside");
    fs::create_directory_symlink(base / "outside", root / "out");
    fs::create_directory_symlink(root / "tidal", root / "in");
    fs::create_directory_symlink("../../outside", root / "tidal" / "up");
    real_root = fs::canonical(root);
  }
};

bool inside(const fs::path& path, const fs::path& root) {
  auto rel = path.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tl::fuzz::check;
  static World world;
  // Input: two game-relative paths separated by a 0x01 byte.
  auto parts = tl::fuzz::split_parts(tl::fuzz::as_text(data, size), '\x01', 2);
  std::string_view path = parts[0];

  auto normal = normalize_game_path(path);
  if (normal) {
    check(!normal->empty() && normal->front() != '/' && normal->back() != '/',
          "a canonical path is relative and has no empty ends");
    check(normal->find('\\') == std::string::npos && normal->find(':') == std::string::npos &&
              normal->find('\0') == std::string::npos && normal->find("//") == std::string::npos,
          "a canonical path holds none of the rejected characters");
    for (const std::string& segment : tl::split(*normal, '/')) {
      check(segment != "." && segment != "..", "a canonical path has no dot segments");
    }
    check(normalize_game_path(*normal) == normal, "a canonical path is canonical again");
    check(is_found_game_path(*normal), "a canonical path is a found path");
    check(same_path_key(path, *normal), "a path and its canonical form name the same file");
  }

  auto other = normalize_game_path(parts[1]);
  if (normal && other) {
    bool same = same_path_key(path, parts[1]);
    check(same == tl::iequals_ascii(*normal, *other),
          "two paths name the same file when their canonical forms are equal");
    if (same) check(path_key_hash(path) == path_key_hash(parts[1]), "equal paths hash alike");
  }

  SafeJoin join(world.root);
  auto joined = join.join(path);
  check(joined.has_value() == (normal && join.allows(*normal)), "join and allows agree");
  if (joined) {
    check(inside(*joined, world.root), "a joined path lies below the game folder");
    // The folder part as the system resolves it (links followed) stays inside too.
    std::error_code ec;
    fs::path folder = fs::weakly_canonical(joined->parent_path(), ec);
    if (!ec) {
      check(folder == world.real_root || inside(folder, world.real_root),
            "a joined path's folder resolves inside the game folder");
    }
  }
  return 0;
}
