/*
 * Switches a client folder between DXVK and the system's Direct3D 9 by adding or removing one
 * file. No record is kept of what was installed: a d3d9.dll counts as DXVK's only while its bytes
 * equal those of the copy in the "dxvk" folder, and both modes decide by that comparison.
 */
#include "game/renderer.hpp"

#include "base/crypto.hpp"
#include "base/files.hpp"
#include "game/vulkan_loader.hpp"

namespace tl::game {

namespace {

fs::path dxvk_source(const fs::path& client_dir) {
  return client_dir / "dxvk" / "d3d9.dll";
}
fs::path d3d9_target(const fs::path& client_dir) {
  return client_dir / "d3d9.dll";
}

// Links are not followed, so even a dangling link at the target counts as present and is not
// replaced.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

bool byte_identical(const fs::path& a, const fs::path& b) {
  auto left = read_file(a);
  if (!left) return false;
  auto right = read_file(b);
  return right && *left == *right;
}

Status prepare_vulkan_mode(const fs::path& client_dir) {
  fs::path source = dxvk_source(client_dir);
  fs::path target = d3d9_target(client_dir);
  if (!entry_exists(source)) return key_error("err.dxvkMissing");
  if (entry_exists(target)) {
    // Already in place from an earlier launch, so nothing is written.
    if (byte_identical(source, target)) return ok_status();
    return key_error("err.foreignD3d9");
  }
  // The random part keeps two launches preparing the same folder from sharing a temporary file.
  auto unique = uuid_v4();
  if (!unique) return key_error("err.dxvkInUse");
  fs::path temp = target;
  temp += "." + *unique + ".tmp";
  std::error_code ec;
  fs::copy_file(source, temp, ec);
  if (!ec) fs::rename(temp, target, ec);
  // `ec` holds the failure of the copy or of the rename; either way the temporary file is cleared
  // up, with its own error code.
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return key_error("err.dxvkInUse");
  }
  return ok_status();
}

Status prepare_dx9_mode(const fs::path& client_dir) {
  fs::path target = d3d9_target(client_dir);
  // When the source is missing the comparison is false, so the target stays: without the source it
  // can't be told whose file it is.
  if (!entry_exists(target) || !byte_identical(dxvk_source(client_dir), target)) return ok_status();
  std::error_code ec;
  fs::remove(target, ec);
  if (ec) return key_error("err.dxvkInUse");
  return ok_status();
}

Result<bool> prepare_renderer(const fs::path& client_dir, std::string_view renderer,
                              std::string_view profile_id) {
  if (renderer == "vulkan" && vulkan_loader_present(profile_id)) {
    if (prepare_vulkan_mode(client_dir)) return true;
  }
  // Also reached after a failed "vulkan" mode: with a foreign d3d9.dll this leaves the file alone
  // and the result is false.
  auto dx9 = prepare_dx9_mode(client_dir);
  if (!dx9) return dx9.take_error();
  return false;
}

}  // namespace tl::game
