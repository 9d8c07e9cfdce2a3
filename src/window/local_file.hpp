#pragma once
// Which file a request of the local-file scheme may read. The page asks for
// "tarvel-file://local" followed by a percent-encoded absolute path. It is served only when
//   - its type is a picture or a video (by extension, of the name asked for and of the real file),
//   - and the real path (links and ".." resolved) lies inside one of the allowed folders or has
//     a "launcher/skin" folder above it (a brand logo or background beside the launcher),
//   - and it is a regular file.
// Anything else is refused before a byte is read. A file that is missing gives 404 only where it
// would have been allowed, so a refusal tells nothing about files elsewhere.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tl::window {

struct LocalFileAnswer {
  int status = 403;            // 200, 403 or 404
  std::filesystem::path file;  // the real path, for 200
  std::string content_type;    // for 200
};

// `allowed` are the folders whose whole content may be shown (missing ones are skipped).
LocalFileAnswer resolve_local_file(std::string_view uri,
                                   const std::vector<std::filesystem::path>& allowed);

}  // namespace tl::window
