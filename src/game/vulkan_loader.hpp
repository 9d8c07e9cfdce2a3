#pragma once
// Whether the Vulkan loader is present for a client, which decides whether the Vulkan renderer
// can be offered and used. Shared by the settings commands and the launch.

#include <string_view>
#include <vector>

#include "base/config.hpp"

namespace tl::game {

// For a client of the profile `profile_id` ("x64" is the 64-bit client, every other id 32-bit).
// When the environment variable SystemRoot is set (not empty), a Windows-style system folder is
// looked at, as under a compatibility layer: "vulkan-1.dll" in its "SysWOW64" for a 32-bit client
// when that folder exists, else in its "System32". Otherwise the loader is present when the
// dynamic loader can open "libvulkan.so.1".
bool vulkan_loader_present(std::string_view profile_id);

// True when at least one enabled profile has the loader present for its bitness.
bool vulkan_available(const std::vector<Profile>& profiles);

}  // namespace tl::game
