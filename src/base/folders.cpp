/*
 * Decides where the game lives and where the launcher keeps its data. system_folder_env gathers
 * what the process can see, and resolve_folders takes its view of the system from that record, so
 * a caller can supply its own probes. The first candidate that passes the client-folder test
 * becomes the game folder, with a fixed choice when none does. The data folder is derived from the
 * game folder, so the game folder must be settled first.
 */
#include "base/folders.hpp"

#include "base/files.hpp"
#include "base/strings.hpp"
#include "platform/known_folders.hpp"
#include "platform/system.hpp"

namespace tl {

Json paths_json(const AppPaths& paths) {
  return Json{{"gameDir", path_text(paths.game_dir)},
              {"dataDir", path_text(paths.data_dir)},
              {"exeDir", path_text(paths.exe_dir)},
              {"detected", paths.detected}};
}

bool is_client_folder(const fs::path& dir) {
  // Without this, an empty path would turn the tests below into relative ones, made against the
  // working folder.
  if (dir.empty()) return false;
  return is_folder(dir / "tidal") || is_file(dir / "tidal" / "tidalclient.exe") ||
         is_file(dir / "tidalclient.exe");
}

bool is_dev_copy(const fs::path& exe) {
  // Two steps up from the file: "/src/target/debug/app.exe" gives "/src/target", whose last name
  // is then compared.
  fs::path parent = exe.parent_path().parent_path();
  return parent.has_filename() && iequals_ascii(parent.filename().string(), "target");
}

FolderEnv system_folder_env() {
  FolderEnv env;
  env.exe = platform::current_exe();
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) env.cwd = cwd;
  env.is_client_folder = is_client_folder;
  env.writable = write_probe;
  env.roaming = platform::roaming_data_dir();
  return env;
}

Result<AppPaths> resolve_folders(const std::optional<std::string>& configured,
                                 const FolderEnv& env) {
  if (!env.exe) return plain_error("current_exe");
  fs::path exe_dir = fs::path(platform::strip_long_prefix(env.exe->string())).parent_path();
  if (exe_dir.empty()) return plain_error("no parent dir");

  // Surrounding blanks are no part of a folder name. A relative folder would depend on whatever
  // the working folder happens to be (settings would be carried into it and deleted from their
  // real place), so it never counts as configured.
  fs::path configured_dir = configured ? fs::path(trim_copy(*configured)) : fs::path();
  bool has_configured = !configured_dir.empty() && configured_dir.is_absolute();
  std::vector<fs::path> candidates;
  if (has_configured) candidates.push_back(configured_dir);
  candidates.push_back(exe_dir);
  fs::path exe_parent = exe_dir.parent_path();
  // The parent of a file system root is the root itself, which must not be listed twice.
  bool has_parent = !exe_parent.empty() && exe_parent != exe_dir;
  if (has_parent) candidates.push_back(exe_parent);
  if (env.cwd) candidates.push_back(*env.cwd);

  bool exe_in_launcher = iequals_ascii(exe_dir.filename().string(), "launcher");
  AppPaths paths;
  paths.exe_dir = exe_dir;
  paths.detected = !has_configured;
  bool found = false;
  for (const auto& candidate : candidates) {
    if (env.is_client_folder(candidate)) {
      paths.game_dir = candidate;
      found = true;
      break;
    }
  }
  if (!found) {
    if (has_configured) {
      paths.game_dir = configured_dir;
    } else if (exe_in_launcher && has_parent) {
      paths.game_dir = exe_parent;
    } else {
      paths.game_dir = exe_dir;
    }
  }

  // An exe already in "/game/launcher" uses that folder, not "/game/launcher/launcher".
  fs::path launcher_sub = exe_in_launcher ? exe_dir : exe_dir / "launcher";
  for (const fs::path& candidate : {paths.game_dir / "launcher", launcher_sub}) {
    // The real probe creates the folder it tests, so stopping at the first success leaves the
    // second candidate untouched.
    if (env.writable(candidate)) {
      paths.data_dir = candidate;
      return paths;
    }
  }
  // The last resort is not probed, and an error in creating it is dropped.
  paths.data_dir = (env.roaming ? *env.roaming : exe_dir) / "Tarvel Launcher";
  std::error_code ec;
  fs::create_directories(paths.data_dir, ec);
  return paths;
}

}  // namespace tl
