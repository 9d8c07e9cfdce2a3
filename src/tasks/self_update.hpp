#pragma once
// The launcher's self-update: downloads the offered executable into the data folder's
// "cache/update", checks its SHA-256, and hands the swap to a small helper script that runs after
// the launcher has ended (a running executable is not replaced under itself), copies the new
// file over the installed one and starts it.

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/http.hpp"
#include "net/route.hpp"
#include "update/manifest.hpp"
#include "update/progress.hpp"

namespace tl::tasks {

namespace fs = std::filesystem;

// The new build's name inside "<data folder>/cache/update".
inline constexpr std::string_view kStagedLauncherName = "launcher-new";

// Streams the offer's `url` into `staged` (created or truncated, mode 0755) on `session`,
// adding the bytes to `progress`. Nothing arriving for a minute fails like a refused connection.
// A body longer than a non-zero `offer.size` is cut there (the checksum then fails).
// Errors: "err.cancelled" (the flag was set), "err.connect|" + url (not sent or not answered;
// the route is forgotten), "err.httpStatus|" + url + "|" + status, "err.write|" + path, or the
// system's text of a failed write. The partial file is deleted on every failure.
Status download_launcher(const update::LauncherUpdate& offer, const fs::path& staged,
                         net::HttpSession& session, net::RouteState& routes,
                         const std::atomic<bool>& cancel, update::ProgressReporter& progress);

// True when the file's SHA-256 equals `expected` (hexadecimal, letter case ignored). An empty
// `expected` never matches; neither does a file that cannot be read.
bool launcher_checksum_matches(const fs::path& staged, std::string_view expected);

// Writes "<data folder>/data/whatsnew.json" ({"version", "notes"}, two-space indent), creating
// "data" when missing.
Status write_whats_new(const fs::path& data_dir, const update::LauncherUpdate& offer);

// What the swap script is told.
struct SwapPlan {
  fs::path staged;  // the checked new executable
  fs::path target;  // the platform's launcher file name beside the running executable
  fs::path old;     // the running executable when its path is not `target`, else empty
  fs::path script;  // where the script (platform::HelperScript::kSwap) is written: beside `staged`
};
SwapPlan plan_swap(const fs::path& running_exe, const fs::path& staged,
                   std::string_view launcher_file_name);

// When the running file is not `plan.target` (a launcher started under another name), puts the
// checked new build there already, through a sibling temporary file and a rename (mode 0755).
// The shortcuts are rewritten to the target only after this, so they point at a launcher that
// exists whatever becomes of the swap script (not started, or every copy failing). Nothing to do
// when the names agree. Error: "err.write|" + the target.
Status place_target(const SwapPlan& plan);

// Writes the script and starts it detached with TL_STAGED, TL_TARGET, TL_TARGET_DIR and TL_OLD
// (empty when the names agree, so a value inherited from the launcher's own environment is
// never used). Error: the system's text.
Status start_swap(const SwapPlan& plan);

}  // namespace tl::tasks
