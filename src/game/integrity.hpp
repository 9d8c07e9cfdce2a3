#pragma once
// The client integrity check: the executable and every plug-in library beside it must be exactly
// the files of the release, so a modified or foreign client never runs.

#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "platform/client_start.hpp"
#include "update/manifest.hpp"

namespace tl::game {

namespace fs = std::filesystem;

// `path` relative to `game_dir` with "/" separators ("tidal/tidalclient.exe"); none when it does
// not lie inside the game folder.
std::optional<std::string> game_relative(const fs::path& game_dir, const fs::path& path);

// Checks `exe` against `manifest` (paths and hashes compared without regard to ASCII letter case)
// and returns it held open for reading, to be kept until the batch has started (the clients are
// started from it). Blocking: hashes files.
//   "err.clientModified|" + full path: the executable lies outside the game folder;
//   "err.clientModified|" + relative path: no manifest entry, it cannot be opened or read, or its
//     SHA-256 (read through the held descriptor in 1 MiB reads) differs;
//   then every regular file with the extension "dll" or "asi" (ASCII case ignored) in the
//   executable's folder, in order of path: "err.clientModified|" + relative path when it cannot
//     be hashed or differs from its manifest entry; an unlisted file passes only when it is named
//     "d3d9.dll" (ASCII case ignored) and equals the manifest's "dxvk/d3d9.dll" beside the client,
//     else "err.foreignDll|" + relative path. The first failure ends the check.
Result<platform::HeldExecutable> check_client_integrity(const fs::path& game_dir,
                                                        const fs::path& exe,
                                                        const update::Manifest& manifest);

}  // namespace tl::game
