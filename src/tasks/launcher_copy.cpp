#include "tasks/launcher_copy.hpp"

#include <fstream>
#include <thread>

#include "base/files.hpp"
#include "base/install_log.hpp"
#include "platform/system.hpp"

namespace tl::tasks {

namespace {

// True when both files can be read and hold the same bytes.
bool same_bytes(const fs::path& a, const fs::path& b) {
  std::ifstream fa(a, std::ios::binary);
  std::ifstream fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 16);
  std::vector<char> bb(1 << 16);
  while (true) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.bad() || fb.bad() || fa.gcount() != fb.gcount()) return false;
    auto n = static_cast<std::size_t>(fa.gcount());
    if (!std::equal(ba.begin(), ba.begin() + static_cast<std::ptrdiff_t>(n), bb.begin())) {
      return false;
    }
    if (fa.eof() || fb.eof()) return fa.eof() && fb.eof();
  }
}

// Copies `exe` over `target` through a sibling temporary file (a launcher already running from
// the target keeps its file), making the target's folder first.
Status copy_into_place(const fs::path& exe, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return plain_error(path_text(target.parent_path()) + ": " + error_text(ec));
  ec = copy_file_atomic(exe, target, 0755);
  if (ec) {
    return plain_error("не удалось скопировать " + path_text(exe) + " в " + path_text(target) +
                       ": " + error_text(ec));
  }
  return ok_status();
}

}  // namespace

fs::path launcher_copy_path(const fs::path& game_dir) {
  return fs::path(platform::strip_long_prefix(game_dir.string())) / "launcher" /
         platform::launcher_file_name();
}

bool runs_from_game_folder(const fs::path& exe, const fs::path& game_dir) {
  fs::path exe_dir = fs::path(platform::strip_long_prefix(exe.string())).parent_path();
  fs::path game = platform::strip_long_prefix(game_dir.string());
  return same_path(exe_dir, game) || same_path(exe_dir, game / "launcher");
}

void settle_two_seconds() {
  std::this_thread::sleep_for(std::chrono::seconds(2));
}

Result<LauncherCopy> place_launcher_copy(const fs::path& exe, const fs::path& game_dir,
                                         CopyOccasion occasion, const SettleWait& settle) {
  LauncherCopy result{false, launcher_copy_path(game_dir)};
  if (runs_from_game_folder(exe, game_dir)) return result;
  std::error_code ec;
  if (occasion == CopyOccasion::kStartup && fs::exists(fs::symlink_status(result.target, ec))) {
    return result;
  }

  // The libraries the executable cannot start without come first: a copy of the executable is
  // only ever placed beside them (a copy found at start is kept as it is, so one placed without
  // them would never start).
  Status copied = ok_status();
  for (const std::string& name : platform::launcher_companion_files()) {
    copied = copy_into_place(exe.parent_path() / name, result.target.parent_path() / name);
    if (!copied) break;
  }
  if (copied) copied = copy_into_place(exe, result.target);
  if (copied) {
    if (settle) settle();
    if (!same_bytes(exe, result.target)) {
      fs::remove(result.target, ec);
      copied = plain_error("копия " + path_text(result.target) +
                           " пропала или не совпадает с оригиналом");
    }
  }
  if (!copied) {
    log_install("копия лаунчера в папку игры не удалась: " + copied.error().wire());
    return copied.take_error();
  }
  log_install("лаунчер положен в папку игры: " + path_text(result.target));
  result.copied = true;
  return result;
}

}  // namespace tl::tasks
