#pragma once
// Content types by file-name extension (ASCII letter case ignored), for the two schemes.

#include <optional>
#include <string>
#include <string_view>

namespace tl::window {

// Any file of the page build: documents, scripts, styles, fonts, images, data. Unknown
// extensions are served as application/octet-stream.
std::string page_content_type(std::string_view file_name);

// Only pictures and videos, the files the page may show from the player's disk; none for any
// other extension.
std::optional<std::string> local_media_type(std::string_view file_name);

}  // namespace tl::window
