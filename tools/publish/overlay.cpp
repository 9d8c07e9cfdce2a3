/*
 * Turns a folder of icons into an overlay: each icon is checked, hashed and copied beside the
 * document, and the JSON that lists them is written last. An early return can therefore leave
 * icons on disk without a new document. Paths in the document are game paths, built by putting the
 * icon folder in front of the listed name.
 */
#include <system_error>

#include "base/files.hpp"
#include "base/json.hpp"
#include "publish.hpp"
#include "update/hashing.hpp"
#include "update/manifest_rules.hpp"
#include "update/overlays.hpp"

namespace tl::publish {

namespace {

constexpr const char* kIconFolder = "tidal/surfaces/iconset/";

}  // namespace

Result<std::size_t> build_overlay(const OverlayOptions& o) {
  auto names = list_tree(o.icons);
  if (!names) return names.take_error();
  // For `out/icons.json` the default is `icons`, and the icons land below `out/icons/`.
  std::string files_dir = o.files_dir.empty() ? o.out_file.stem().string() : o.files_dir;
  const fs::path out_dir = o.out_file.has_parent_path() ? o.out_file.parent_path() : fs::path(".");

  Json files = Json::array();
  for (const std::string& name : *names) {
    std::string game_path = kIconFolder + name;
    if (!update::is_guild_icon(game_path)) {
      return plain_error(name + " is not a guild icon name (digits_digits.dds)");
    }
    const fs::path src = o.icons / name;
    auto hashed = update::hash_file(src, 0);
    if (!hashed) return plain_error(name + ": " + hashed.error().wire());
    if (hashed->bytes > update::kMaxOverlayFileSize) {
      return plain_error(name + " is larger than 64 KiB; the launcher would ignore it");
    }
    if (auto st = place_file(src, out_dir / files_dir / game_path, false); !st) {
      return st.take_error();
    }
    Json entry = Json::object();
    entry["path"] = game_path;
    entry["size"] = hashed->bytes;
    entry["sha256"] = hashed->sha256.hex();
    files.push_back(std::move(entry));
  }
  Json deletes = Json::array();
  for (const std::string& d : o.delete_icons) {
    // A bare `3_7.dds` gets the icon folder as prefix; a text with a slash is taken as a full game
    // path. Both must pass the same check.
    std::string game_path = d.find('/') == std::string::npos ? kIconFolder + d : d;
    if (!update::is_guild_icon(game_path)) {
      return plain_error(d + " is not a guild icon; an overlay may delete only guild icons");
    }
    deletes.push_back(game_path);
  }

  Json doc = Json::object();
  doc["format"] = 1;
  doc["revision"] = o.revision;
  doc["generated"] = o.generated.empty() ? utc_now_text() : o.generated;
  // This is the folder name the icons were placed under, so the two must change together.
  doc["baseUrl"] = files_dir;
  doc["files"] = std::move(files);
  doc["delete"] = std::move(deletes);
  std::error_code ec;
  // With no icons place_file never ran, so the folder may not exist yet.
  fs::create_directories(out_dir, ec);
  if (auto st = write_file_atomic(o.out_file, dump_json(doc, 2) + "\n"); !st) {
    return st.take_error();
  }
  return names->size();
}

}  // namespace tl::publish
