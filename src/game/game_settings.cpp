/*
 * Moves the game's settings between three forms: the INI file on disk, the flat record and the
 * JSON exchanged with the page. The table kFields ties a value's JSON name, section, key and
 * record member together; reading, writing and both JSON conversions walk it, so a row added there
 * reaches them all. A read decodes the bytes, parses them and fills the record, with defaults for
 * what is absent. A write sets the values in a freshly parsed copy of the file and swaps it in
 * through a temporary file, under one process-wide lock.
 */
#include "game/game_settings.hpp"

#include <array>
#include <mutex>
#include <set>
#include <variant>

#include "base/crash_point.hpp"
#include "base/files.hpp"
#include "game/game_settings_ini.hpp"
#include "platform/files.hpp"

namespace tl::game {

namespace {

// The pointer type held in `member` picks how a value is parsed, checked and printed, so a row
// needs no type tag. The size of kFields is written by hand: a size larger than the rows given
// would leave rows with null names.
struct Field {
  const char* json;
  const char* section;
  const char* key;
  std::variant<std::int64_t GameSettings::*, bool GameSettings::*> member;
};

// In the order of the page's record, which is also the order values are written in.
const std::array<Field, 21> kFields = {{
    {"width", "Video", "RenderWid", &GameSettings::width},
    {"height", "Video", "RenderHei", &GameSettings::height},
    {"fullScreen", "Video", "FullScreen", &GameSettings::full_screen},
    {"wideScreen", "Video", "WideScreen", &GameSettings::wide_screen},
    {"verticalSync", "Video", "VerticalSync", &GameSettings::vertical_sync},
    {"gamma", "Video", "Gamma", &GameSettings::gamma},
    {"level", "Video", "Level", &GameSettings::level},
    {"sight", "Video", "Sight", &GameSettings::sight},
    {"shadow", "Video", "Shadow", &GameSettings::shadow},
    {"waterEffect", "Video", "WaterEffect", &GameSettings::water_effect},
    {"treeDetail", "Video", "TreeDetail", &GameSettings::tree_detail},
    {"grassDetail", "Video", "GrassDetail", &GameSettings::grass_detail},
    {"cloudDetail", "Video", "CloudDetail", &GameSettings::cloud_detail},
    {"texDetail", "Video", "TexDetail", &GameSettings::tex_detail},
    {"simpleTerrain", "Video", "SimpleTerrain", &GameSettings::simple_terrain},
    {"fullGlow", "Video", "FullGlow", &GameSettings::full_glow},
    {"spaceWarp", "Video", "SpaceWarp", &GameSettings::space_warp},
    {"sunFlare", "Video", "SunFlare", &GameSettings::sun_flare},
    {"scaleUi", "Video", "ScaleUI", &GameSettings::scale_ui},
    {"soundVol", "Audio", "SoundVol", &GameSettings::sound_vol},
    {"musicVol", "Audio", "MusicVol", &GameSettings::music_vol},
}};

// Joins several lambdas into one visitor by inheriting their call operators, so std::visit picks
// the lambda that matches the member pointer's type.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Guards the temporary file of the settings file: one write at a time in this process.
std::mutex g_write_mutex;

// Fills only the values of the table; `available` and `path` keep their initial state until
// game_settings_read sets them.
GameSettings settings_from(const IniDocument& doc) {
  const GameSettings defaults;
  GameSettings out;
  for (const Field& f : kFields) {
    auto value = doc.find(f.section, f.key);
    std::visit(Overloaded{
                   [&](std::int64_t GameSettings::*m) {
                     // The default serves both a missing key and text that is no integer:
                     // "RenderWid = 12x" gives 1920, while "RenderWid = 0" is kept as 0.
                     out.*m = value ? parse_ini_integer(*value, defaults.*m) : defaults.*m;
                   },
                   [&](bool GameSettings::*m) {
                     // The flag's default goes through the integer parser as 1 or 0: "2" reads
                     // true, "0" false, and "yes" falls back to the default.
                     out.*m =
                         value ? parse_ini_integer(*value, defaults.*m ? 1 : 0) != 0 : defaults.*m;
                   },
               },
               f.member);
  }
  return out;
}

}  // namespace

fs::path game_settings_path(const fs::path& game_dir) {
  return game_dir / "tidal/userdata/systemsettings.ini";
}

Json game_settings_json(const GameSettings& settings) {
  Json out = Json::object();
  out["available"] = settings.available;
  out["path"] = settings.path;
  for (const Field& f : kFields) {
    // The member's own type decides the JSON type, so flags leave as booleans and the others as
    // numbers.
    std::visit([&](auto m) { out[f.json] = settings.*m; }, f.member);
  }
  return out;
}

// Stops at the first member of the wrong type, in table order; no partly filled record is
// returned.
Result<GameSettings> game_settings_from_json(const Json& json) {
  if (!json.is_object()) {
    return plain_error("invalid type: " + describe_json(json) + ", expected a map for `settings`");
  }
  GameSettings out;
  for (const Field& f : kFields) {
    const Json* value = json_member(json, f.json);
    auto read = std::visit(Overloaded{
                               [&](std::int64_t GameSettings::*m) -> Status {
                                 // Clears the record's initialiser, so a missing `width` gives 0
                                 // here and not the 1920 a missing file value would give.
                                 out.*m = 0;
                                 if (value == nullptr) return ok_status();
                                 auto v = as_i64(*value, f.json);
                                 if (!v) return v.take_error();
                                 out.*m = *v;
                                 return ok_status();
                               },
                               [&](bool GameSettings::*m) -> Status {
                                 out.*m = false;
                                 if (value == nullptr) return ok_status();
                                 auto v = as_bool(*value, f.json);
                                 if (!v) return v.take_error();
                                 out.*m = *v;
                                 return ok_status();
                               },
                           },
                           f.member);
    if (!read) return read.take_error();
  }
  return out;
}

GameSettings game_settings_read(const fs::path& game_dir) {
  fs::path file = game_settings_path(game_dir);
  auto bytes = read_file(file);
  GameSettings out;
  if (bytes) out = settings_from(IniDocument::parse(decode_settings_text(*bytes).text));
  // Depends on the read alone: a file that reads but holds none of the keys is still available,
  // with every value at its default.
  out.available = bytes.ok();
  out.path = path_text(file);
  return out;
}

Result<GameSettings> game_settings_write(const fs::path& game_dir, const GameSettings& settings) {
  fs::path file = game_settings_path(game_dir);
  fs::path tmp = file;
  // Swaps ".ini" for ".ini.tmp". The name is fixed, so two writers would share it without the lock
  // below.
  tmp.replace_extension(".ini.tmp");

  // Taken before the file is read and held to the end; otherwise two writers could start from the
  // same old text and the later rename would undo the other's changes.
  std::lock_guard lock(g_write_mutex);
  IniDocument doc;
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link counts as an existing file and
  // is refused when the read fails, not replaced.
  if (fs::exists(fs::symlink_status(file, ec))) {
    // Every line the launcher does not set must come back as it was: a file that cannot be read,
    // or not read faithfully, is left alone rather than rewritten without those lines.
    auto bytes = read_file(file);
    if (!bytes) return key_error("err.writeGameConfig");
    SettingsText text = decode_settings_text(*bytes);
    if (!text.faithful) return key_error("err.writeGameConfig");
    doc = IniDocument::parse(text.text);
  }
  for (const Field& f : kFields) {
    std::string text =
        std::visit(Overloaded{
                       [&](std::int64_t GameSettings::*m) { return std::to_string(settings.*m); },
                       [&](bool GameSettings::*m) { return std::string(settings.*m ? "1" : "0"); },
                   },
                   f.member);
    doc.set(f.section, f.key, std::move(text));
  }

  fs::create_directories(file.parent_path(), ec);  // a failure shows in the write below
  // A true result means failure. The full text is written under the temporary name first, so a
  // failed write leaves the settings file as it was.
  if (platform::write_file_synced(tmp, doc.serialize())) {
    fs::remove(tmp, ec);
    return key_error("err.writeGameConfig");
  }
  crash_point("before-rename", file);
  fs::rename(tmp, file, ec);
  if (ec) {
    // A second error code keeps the clean-up from overwriting `ec`, which still holds the rename's
    // error for the message.
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return plain_error(error_text(ec));
  }
  crash_point("after-rename", file);
  // Read while the lock is still held, so the answer cannot show another write from this process.
  return game_settings_read(game_dir);
}

std::vector<Resolution> game_resolutions(const fs::path& game_dir) {
  // The set orders pairs by width, then height, and drops duplicates, so a current size of 1920 x
  // 1080 adds nothing, while 1600 x 1000 lands between 1600 x 900 and 1680 x 1050.
  std::set<Resolution> set = {
      {1024, 768},  {1280, 720},  {1280, 800},  {1280, 1024}, {1366, 768},
      {1440, 900},  {1600, 900},  {1680, 1050}, {1920, 1080}, {1920, 1200},
      {2560, 1080}, {2560, 1440}, {3440, 1440}, {3840, 2160},
  };
  GameSettings current = game_settings_read(game_dir);
  if (current.width > 0 && current.height > 0) set.insert({current.width, current.height});
  return {set.begin(), set.end()};
}

}  // namespace tl::game
