#pragma once
// The clean-up helper of a move whose old folder holds the running launcher: the launcher cannot
// remove the folder it runs from and restart from the new place by itself, so it leaves that to
// a small helper script of the platform, started detached just before the launcher ends.

#include <filesystem>

#include "base/result.hpp"

namespace tl::tasks {

namespace fs = std::filesystem;

// The script (platform::HelperScript::kCleanup) takes its parameters only from the environment
// (no path is ever written into it): TL_OLD (the old game folder), TL_NEW (the launcher's new
// place), TL_NEW_DIR (its folder), TL_LOG (the install log), and TL_ROUNDS (how many tries, 40
// when unset or not a number). In up to TL_ROUNDS rounds of about a second it deletes TL_OLD
// until it is gone; when it stayed, it appends a line to TL_LOG; then it starts TL_NEW from
// TL_NEW_DIR without waiting and deletes itself.

// Writes the script (through a sibling temporary file) into the folder of `new_exe` and starts it
// in a session of its own, without waiting. Errors: the plain text of the write or
// of the start.
Status start_cleanup(const fs::path& old_dir, const fs::path& new_exe, const fs::path& log);

}  // namespace tl::tasks
