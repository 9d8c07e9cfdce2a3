/*
 * Finds the Vulkan loader as a file below the system folder or, without SystemRoot, by asking the
 * dynamic loader; a profile list passes at its first enabled match.
 */
#include "game/vulkan_loader.hpp"

#include <filesystem>

#include "base/files.hpp"
#include "platform/system.hpp"

namespace tl::game {

bool vulkan_loader_present(std::string_view profile_id) {
  auto root = platform::get_env("SystemRoot");
  if (root && !root->empty()) {
    fs::path system = fs::path(*root);
    fs::path folder = system / "System32";
    if (profile_id != "x64" && is_folder(system / "SysWOW64")) folder = system / "SysWOW64";
    // Taking the error code makes a failed lookup read as absent instead of throwing.
    std::error_code ec;
    return fs::exists(folder / "vulkan-1.dll", ec);
  }
  return platform::library_loadable("libvulkan.so.1");
}

bool vulkan_available(const std::vector<Profile>& profiles) {
  for (const Profile& p : profiles) {
    if (p.enabled && vulkan_loader_present(p.id)) return true;
  }
  return false;
}

}  // namespace tl::game
