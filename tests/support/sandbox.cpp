/*
 * Gives a test its own folder tree and the environment that keeps a launcher inside it. TempDir
 * makes the root, and Sandbox adds the home and runtime folders and derives variables and the
 * registry key from the root's path and name. On destruction Sandbox's own body runs first and the
 * TempDir member goes last, so the root's name is still available when the registry key is
 * deleted. Callers ask for env() when they start a process, after filling `extra`.
 */
#include "support/sandbox.hpp"
#include "support/build_paths.hpp"
#include "support/links.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/system.hpp"

namespace tl::test {

TempDir::TempDir() {
#ifdef _WIN32
  // A new folder of a random name (creating it fails when the name is taken).
  static thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // The mask leaves 48 bits, at most 12 hex digits, so the name takes 12 + 12 characters and a
    // terminator: 25 of the 32 bytes.
    std::snprintf(name, sizeof name, "tarvel-test-%012llx",
                  static_cast<unsigned long long>(random() & 0xffffffffffffULL));
    fs::path candidate = fs::temp_directory_path() / name;
    std::error_code ec;
    // For a folder that already exists create_directory returns false without an error, and the
    // loop tries another name.
    if (fs::create_directory(candidate, ec) && !ec) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
#else
  std::string tmpl = (fs::temp_directory_path() / "tarvel-test-XXXXXX").string();
  // mkdtemp creates the folder and overwrites the X characters in place, so tmpl holds the real
  // path afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
#endif
}

TempDir::~TempDir() {
#ifdef _WIN32
  remove_tree(path_);
#else
  std::error_code ec;
  // Restore write permission first, so read-only fixtures can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // A folder gets its permissions back before the iterator descends into it. Links are skipped
    // because changing permissions follows them and could alter a folder outside the sandbox.
    // Files need no change: deleting one depends on the folder that holds it.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  // The iterator visits what is inside the root but not the root itself.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
#endif
}

Sandbox::Sandbox() {
  fs::create_directories(home());
  fs::create_directories(runtime_dir());
#ifndef _WIN32
  // XDG_RUNTIME_DIR is expected to be accessible to its owner alone, and create_directories leaves
  // the mode to the umask.
  chmod(runtime_dir().c_str(), 0700);
#endif
}

Sandbox::~Sandbox() {
#ifdef _WIN32
  RegDeleteTreeW(HKEY_CURRENT_USER, fs::path(registry_key()).c_str());
#endif
}

std::string Sandbox::registry_key() const {
  // The root's random name gives sandboxes that exist at the same time separate keys.
  return "Software\\Tarvel\\Tests\\" + root().filename().string();
}

std::map<std::string, std::string> Sandbox::env() const {
  std::map<std::string, std::string> e{
      {"HOME", home().string()},
      {"XDG_DATA_HOME", data_home().string()},
      {"XDG_STATE_HOME", state_home().string()},
      {"XDG_CONFIG_HOME", config_home().string()},
      {"XDG_RUNTIME_DIR", runtime_dir().string()},
      {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
      {"ASAN_OPTIONS", "detect_leaks=1"},
      {"LANG", "C.UTF-8"},
  };
#ifdef _WIN32
  // The known folders and the registry key the development build takes from the environment,
  // and what Windows programs expect to find there.
  e["APPDATA"] = data_home().string();
  e["LOCALAPPDATA"] = state_home().string();
  e["USERPROFILE"] = home().string();
  e["TARVEL_DEV_REGISTRY_KEY"] = registry_key();
  e["TARVEL_DEV_INSTANCE_ID"] = root().filename().string();
  for (const char* name :
       {"SystemRoot", "SystemDrive", "windir", "TEMP", "TMP", "COMPUTERNAME", "USERNAME", "PATHEXT",
        "ComSpec", "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "WINESERVER"}) {
    // Variables that are unset here stay unset in the child rather than becoming empty.
    if (auto value = platform::get_env(name)) e[name] = *value;
  }
  if (auto path = platform::get_env("PATH")) e["PATH"] = *path;
#endif
  // These come last, so a test can replace a variable set above, PATH for example.
  for (const auto& [k, v] : extra) e[k] = v;
  return e;
}

fs::path Sandbox::install_launcher(const fs::path& dir, const std::string& name) const {
  fs::create_directories(dir);
  fs::path target = dir / name;
  fs::copy_file(kLauncherBin, target, fs::copy_options::overwrite_existing);
#ifdef _WIN32
  // The DLLs the launcher is linked against travel with it.
  for (const char* dll : {"libgcrypt-20.dll", "libgpg-error-0.dll"}) {
    fs::copy_file(fs::path(kLauncherBin).parent_path() / dll, dir / dll,
                  fs::copy_options::overwrite_existing);
  }
#endif
  // Replacing the mode gives exactly 0750, whatever the built file had.
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::replace);
  return target;
}

void write_text(const fs::path& path, const std::string& text) {
  // A bare file name has an empty parent, which names no folder to create.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_text(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

}  // namespace tl::test
