#pragma once
// A temporary home for one test: its own HOME and XDG folders, removed at the end. Launcher
// processes started in a sandbox see only these folders.

#include <filesystem>
#include <map>
#include <string>

namespace tl::test {

namespace fs = std::filesystem;

// The launcher's installed file name on this system.
#ifdef _WIN32
inline constexpr const char* kLauncherName = "Tarvel Launcher.exe";
#else
inline constexpr const char* kLauncherName = "tarvel-launcher";
#endif

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();  // removes the registry key of the sandbox (Windows)
  const fs::path& root() const { return dir_.path(); }
  fs::path home() const { return root() / "home"; }
  fs::path data_home() const { return home() / ".local/share"; }
  fs::path state_home() const { return home() / ".local/state"; }
  fs::path config_home() const { return home() / ".config"; }
  fs::path runtime_dir() const { return root() / "run"; }
  fs::path install_log() const { return state_home() / "Tarvel Launcher" / "install.log"; }

  // The registry key below HKEY_CURRENT_USER that stands for the launcher's in this sandbox
  // (Windows; handed over in TARVEL_DEV_REGISTRY_KEY).
  std::string registry_key() const;

  // The environment a launcher process gets: HOME, XDG_*, PATH (on Windows also APPDATA,
  // LOCALAPPDATA, USERPROFILE, the registry key and the system's own variables), plus `extra`.
  std::map<std::string, std::string> env() const;
  std::map<std::string, std::string> extra;

  // Copies the built launcher to `dir/name` (folders created) and returns its path.
  fs::path install_launcher(const fs::path& dir, const std::string& name = kLauncherName) const;

 private:
  TempDir dir_;
};

// Writes a file, creating its folders.
void write_text(const fs::path& path, const std::string& text);
std::string read_text(const fs::path& path);

}  // namespace tl::test
