#pragma once
// Which client a launch starts: the profile, the executable below the game folder and the letter
// case of its file name.

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/config.hpp"
#include "base/result.hpp"

namespace tl::game {

namespace fs = std::filesystem;

// The first enabled profile whose id is `requested` (or `ui_client` when `requested` is empty);
// failing that, the first enabled profile; nullptr when none is enabled.
const Profile* choose_profile(const std::vector<Profile>& profiles, std::string_view requested,
                              std::string_view ui_client);

// The profile's executable below `game_dir`: the safe join of `exe` (backslashes count as "/",
// no leading "/", no ":", no ".." component, no link leading out of the game folder) with the
// extension "exe" in any ASCII case, else "err.badExePath|" + `exe`. When no such file exists,
// game folder + "tidal" + its file name and then game folder + its file name are tried; when
// none exists, "err.exeMissing|" + the first path. A file counts as existing when its folder
// holds an entry of that name in any ASCII letter case (repair_letter_case then fixes it).
Result<fs::path> resolve_client_exe(const fs::path& game_dir, std::string_view exe);

// When `exe` itself is missing but its folder holds an entry whose name differs from its file
// name only in ASCII letter case, renames that entry to the exact name, through a temporary name
// (file name + ".case-" + a version-4 UUID); when the second rename fails, the temporary name is
// renamed back. Failures are ignored. An exact entry is never replaced.
void repair_letter_case(const fs::path& exe);

}  // namespace tl::game
