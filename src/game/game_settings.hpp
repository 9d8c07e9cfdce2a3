#pragma once
// The game's graphics and sound settings: game folder + "tidal/userdata/systemsettings.ini",
// read into one flat record and written back value by value, every other line kept in place.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tl::game {

namespace fs = std::filesystem;

// One flat record; the initialisers are the defaults of a value missing from the file. Numbers
// are stored as given (the launcher clamps nothing); flags read true for any value but 0.
struct GameSettings {
  bool available = false;  // the file could be read
  std::string path;        // the file's full path as text

  std::int64_t width = 1920;      // Video/RenderWid
  std::int64_t height = 1080;     // Video/RenderHei
  bool full_screen = false;       // Video/FullScreen
  bool wide_screen = false;       // Video/WideScreen
  bool vertical_sync = false;     // Video/VerticalSync
  std::int64_t gamma = 51;        // Video/Gamma
  std::int64_t level = 3;         // Video/Level
  std::int64_t sight = 3;         // Video/Sight
  std::int64_t shadow = 0;        // Video/Shadow
  std::int64_t water_effect = 2;  // Video/WaterEffect
  std::int64_t tree_detail = 3;   // Video/TreeDetail
  std::int64_t grass_detail = 3;  // Video/GrassDetail
  std::int64_t cloud_detail = 3;  // Video/CloudDetail
  std::int64_t tex_detail = 0;    // Video/TexDetail
  bool simple_terrain = false;    // Video/SimpleTerrain
  bool full_glow = false;         // Video/FullGlow
  bool space_warp = false;        // Video/SpaceWarp
  bool sun_flare = false;         // Video/SunFlare
  std::int64_t scale_ui = 0;      // Video/ScaleUI
  std::int64_t sound_vol = 1;     // Audio/SoundVol
  std::int64_t music_vol = 1;     // Audio/MusicVol
};

// game folder + "tidal/userdata/systemsettings.ini".
fs::path game_settings_path(const fs::path& game_dir);

// The record as the page gets it: `available`, `path`, then the values in the file's order.
Json game_settings_json(const GameSettings& settings);

// The record the page sends. `available` and `path` are ignored; a missing number reads 0 and a
// missing flag false. Strict about types: a member of the wrong JSON type (including null) is
// refused with the argument reader's message, e.g. "invalid type: string \"x\", expected an
// integer for `width`".
Result<GameSettings> game_settings_from_json(const Json& json);

// Reads the file. One that cannot be read gives `available` false and the defaults; never fails.
GameSettings game_settings_read(const fs::path& game_dir);

// Sets every value of `settings` in the file (a missing file counts as empty), writes it through
// "systemsettings.ini.tmp" in the same folder and renames that over the file, then answers with
// the file read again. Every line the launcher does not set is written back as it was read.
// Errors, the file untouched: "err.writeGameConfig" when the temporary file cannot be written, or
// when the file exists but cannot be read, or not faithfully (see SettingsText: writing then
// would drop or garble lines the launcher does not know); the system's text when the rename
// fails.
// Writes from several threads are serialised.
Result<GameSettings> game_settings_write(const fs::path& game_dir, const GameSettings& settings);

using Resolution = std::pair<std::int64_t, std::int64_t>;  // width, height

// The fourteen common resolutions plus the file's current width and height when both are above
// 0, ordered by width then height, without duplicates.
std::vector<Resolution> game_resolutions(const fs::path& game_dir);

}  // namespace tl::game
