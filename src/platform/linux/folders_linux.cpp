// Linux: known folders from the XDG base-directory variables.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/known_folders.hpp"
#include "platform/system.hpp"

namespace tl::platform {

namespace {

std::optional<fs::path> home() {
  auto h = get_env("HOME");
  if (!h || h->empty()) return std::nullopt;
  return fs::path(*h);
}

// An XDG variable when set to an absolute path, else HOME joined with `fallback`.
std::optional<fs::path> xdg(const char* variable, const char* fallback) {
  auto value = get_env(variable);
  if (value && !value->empty() && fs::path(*value).is_absolute()) return fs::path(*value);
  auto h = home();
  if (!h) return std::nullopt;
  return *h / fallback;
}

}  // namespace

std::optional<fs::path> roaming_data_dir() {
  return xdg("XDG_DATA_HOME", ".local/share");
}

std::optional<fs::path> local_data_dir() {
  return xdg("XDG_STATE_HOME", ".local/state");
}

std::optional<fs::path> start_menu_dir() {
  auto data = roaming_data_dir();
  if (!data) return std::nullopt;
  return *data / "applications";
}

std::optional<fs::path> desktop_dir() {
  auto h = home();
  if (!h) return std::nullopt;
  // user-dirs.dirs holds lines such as XDG_DESKTOP_DIR="$HOME/Desktop".
  auto config = xdg("XDG_CONFIG_HOME", ".config");
  if (config) {
    std::ifstream in(*config / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("XDG_DESKTOP_DIR=", 0) != 0) continue;
      std::string value = line.substr(16);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      if (value.rfind("$HOME", 0) == 0) {
        std::string rest = value.substr(5);
        while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
        return rest.empty() ? *h : *h / rest;
      }
      if (!value.empty() && value.front() == '/') return fs::path(value);
    }
  }
  return *h / "Desktop";
}

std::optional<fs::path> runtime_dir() {
  auto value = get_env("XDG_RUNTIME_DIR");
  if (value && !value->empty() && fs::path(*value).is_absolute()) return fs::path(*value);
  // No session runtime folder: a private folder of this user in the temporary folder.
  fs::path dir = temp_dir() / ("tarvel-runtime-" + std::to_string(getuid()));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0) {
    return std::nullopt;  // someone else's folder, or one others can enter: never use it
  }
  return dir;
}

fs::path temp_dir() {
  auto value = get_env("TMPDIR");
  if (value && !value->empty()) return fs::path(*value);
  return "/tmp";
}

}  // namespace tl::platform

namespace tl::platform {

fs::path install_root_for(const fs::path& exe_dir) {
  auto h = home();
  if (h) {
    fs::path rel = exe_dir.lexically_normal().lexically_relative(h->lexically_normal());
    if (!rel.empty() && *rel.begin() != "..") return *h;
  }
  // Walk up while the parent is on the same device: the last such folder is the mount point.
  fs::path current = exe_dir.lexically_normal();
  struct stat st {};
  if (stat(current.c_str(), &st) != 0) return current.root_path();
  while (current.has_parent_path() && current.parent_path() != current) {
    struct stat parent {};
    if (stat(current.parent_path().c_str(), &parent) != 0 || parent.st_dev != st.st_dev) break;
    current = current.parent_path();
  }
  return current;
}

}  // namespace tl::platform
