/*
 * Puts the platform's clean-up script beside the moved executable and starts it; when either step
 * fails, run_move gets the error and leaves the old folder in place.
 */
#include "tasks/move_cleanup.hpp"

#include "base/files.hpp"
#include "platform/processes.hpp"

namespace tl::tasks {

// The parent of `new_exe` holds the script and becomes TL_NEW_DIR, so it must lie outside
// `old_dir`, which the script deletes.
Status start_cleanup(const fs::path& old_dir, const fs::path& new_exe, const fs::path& log) {
  fs::path folder = new_exe.parent_path();
  const auto kind = platform::HelperScript::kCleanup;
  fs::path script = folder / platform::helper_script_name(kind);
  if (auto written = write_file_atomic(script, platform::helper_script_text(kind)); !written) {
    return written;
  }
  auto ec = platform::start_helper_script(script, folder,
                                          {{"TL_OLD", old_dir.string()},
                                           {"TL_NEW", new_exe.string()},
                                           {"TL_NEW_DIR", folder.string()},
                                           {"TL_LOG", log.string()}});
  if (ec) return plain_error(error_text(ec));
  return ok_status();
}

}  // namespace tl::tasks
