#pragma once
// What the settings page may open in the desktop's default handler: links and mail addresses of
// the allowed kinds, folders of the game and of the launcher's data, the graphics log folder.
// Each function only decides what to open; the caller hands the result to the opener.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/config.hpp"
#include "base/result.hpp"

namespace tl::tasks {

namespace fs = std::filesystem;

// The address to open for `url`: an https or mailto address without a user name or password, or
// an http address (also without them) whose host is the host of one of the five built-in server
// addresses (manifest, content, site, register, auth). Anything else: "err.badLink".
Result<std::string> vet_link(std::string_view url, const ServerConfig& server);

// The canonical form of `path` (symbolic links resolved) when it is an existing folder that is,
// or lies inside, the game folder or the data folder (both also canonical); otherwise
// "err.notClientFolder".
Result<fs::path> vet_folder(std::string_view path, const fs::path& game_dir,
                            const fs::path& data_dir);

// `logs/graphics` of the data folder when it holds an entry whose extension is "log" (ASCII case
// ignored); "err.noGraphicsLog" when it holds none or cannot be listed.
Result<fs::path> graphics_log_folder(const fs::path& data_dir);

// Hands `target` to the desktop's default handler without waiting; a failure to start it is its
// plain text.
Status open_in_desktop(const std::string& target);

}  // namespace tl::tasks
