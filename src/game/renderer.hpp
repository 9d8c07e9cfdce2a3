#pragma once
// The renderer files beside a client: DXVK's "d3d9.dll" copied in from the client's "dxvk"
// folder for the Vulkan renderer, and removed again for DirectX 9. A "d3d9.dll" that is not
// DXVK's is never overwritten or deleted.

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace tl::game {

namespace fs = std::filesystem;

// Both files can be read whole and hold the same bytes (any read failure counts as different).
bool byte_identical(const fs::path& a, const fs::path& b);

// "vulkan" mode in `client_dir`: the source is dxvk/d3d9.dll, the target d3d9.dll. Errors:
// "err.dxvkMissing" (no source), "err.foreignD3d9" (a target that differs from the source),
// "err.dxvkInUse" (the copy failed). The copy goes through a sibling temporary file, so a
// half-written d3d9.dll never stays behind.
Status prepare_vulkan_mode(const fs::path& client_dir);

// "dx9" mode: a target byte-identical to the source is deleted ("err.dxvkInUse" when that
// fails); any other d3d9.dll is left alone.
Status prepare_dx9_mode(const fs::path& client_dir);

// Chooses and prepares the mode; true when DXVK is in use. With `renderer` exactly "vulkan" and
// the Vulkan loader present for `profile_id` (vulkan_loader_present), "vulkan" mode, falling
// back to "dx9" mode when it fails (that first failure is dropped); otherwise "dx9" mode. The
// error is that of the "dx9" mode.
Result<bool> prepare_renderer(const fs::path& client_dir, std::string_view renderer,
                              std::string_view profile_id);

}  // namespace tl::game
