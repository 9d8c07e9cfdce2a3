/*
 * Picks a content type from the text after a name's last dot, lower-cased and looked up in two
 * tables. The page lookup searches both and falls back to a generic type, while the disk lookup
 * searches only the media table, so "notes.html" gives none there.
 */
#include "window/content_types.hpp"

#include <array>
#include <utility>

#include "base/strings.hpp"

namespace tl::window {

namespace {

using TypeEntry = std::pair<std::string_view, std::string_view>;

// An entry added here also becomes servable from the player's disk, since resolve_local_file asks
// this table. Keep the array size equal to the entry count: a spare slot would hold an empty
// extension and match names that have none.
constexpr std::array<TypeEntry, 16> kMedia = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"svg", "image/svg+xml"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"webm", "video/webm"},
    {"ogv", "video/ogg"},
    {"mov", "video/quicktime"},
    {"mkv", "video/x-matroska"},
    {"apng", "image/apng"},
}};

constexpr std::array<TypeEntry, 11> kPageOnly = {{
    {"html", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"txt", "text/plain; charset=utf-8"},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
}};

std::string extension_of(std::string_view file_name) {
  auto slash = file_name.find_last_of('/');
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  auto dot = file_name.find_last_of('.');
  // "skins/Logo.PNG" gives "png", but ".png" is a hidden file without an extension and gives an
  // empty string.
  if (dot == std::string_view::npos || dot == 0) return {};
  return ascii_lower(file_name.substr(dot + 1));
}

template <std::size_t N>
std::optional<std::string> find_type(const std::array<TypeEntry, N>& table, std::string_view ext) {
  for (const auto& [known, type] : table) {
    if (known == ext) return std::string(type);
  }
  return std::nullopt;
}

}  // namespace

std::string page_content_type(std::string_view file_name) {
  std::string ext = extension_of(file_name);
  if (auto type = find_type(kPageOnly, ext)) return *type;
  if (auto type = find_type(kMedia, ext)) return *type;
  return "application/octet-stream";
}

std::optional<std::string> local_media_type(std::string_view file_name) {
  return find_type(kMedia, extension_of(file_name));
}

}  // namespace tl::window
