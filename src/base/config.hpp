#pragma once
// The launcher's settings (`data/config.json` below the data folder) and the server settings
// built into the program. Reading is strict about types (a member of the wrong JSON type makes
// the whole file unreadable) and lenient about presence (every member is optional and takes its
// default; unknown members are ignored).

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tl {

// A display text: a plain string, or an object from language code to text (order kept).
struct Localized {
  Json value = "";  // always a string or an object of strings

  static Localized text(std::string s) { return Localized{Json(std::move(s))}; }
  // The text for `lang`, else "ru", else "en", else the first entry, else "".
  std::string pick(std::string_view lang) const;

  bool operator==(const Localized&) const = default;
};

struct Branding {
  std::string name = "Tarvel";
  std::string wordmark = "TARVEL";
  std::string tagline = "Grey Harbor";
  std::string logo;
  std::string accent = "#3ddc84";
  std::string accent_soft = "#7af2ac";  // the default text says "#8bf5b8"; a missing key reads this
  std::string background;

  bool operator==(const Branding&) const = default;
};

struct Profile {
  std::string id = "x86";
  Localized label;  // missing: {"ru": "Запуск", "en": "Launch"}
  std::string exe = "tidal/tidalclient.exe";
  std::string args = "startbypatcher";
  bool enabled = true;

  bool operator==(const Profile&) const = default;
};

struct GameConfig {
  std::string dir;
  std::vector<Profile> profiles;  // missing: the two built-in profiles
  std::string login_args = "user:{user} pwd:{password} role:{nick}";
  std::string extra_args;
  std::uint64_t multi_delay_ms = 4000;
  std::uint32_t max_clients = 6;
  std::string folder_name = "Tarvel Grey Harbor 1.4.2";
  std::string shortcut_name = "Tarvel GH 1.4.2";

  bool operator==(const GameConfig&) const = default;
};

struct UpdateConfig {
  std::uint64_t concurrency = 6;
  std::uint64_t hash_jobs = 4;
  bool check_on_start = true;
  bool auto_download = false;
  std::vector<std::string> protect;  // missing: the default protection list
  bool prune_unknown = true;
  std::uint64_t speed_limit = 0;  // KiB/s, 0 = unlimited
  bool partial_files = true;

  bool operator==(const UpdateConfig&) const = default;
};

struct UiConfig {
  std::string lang = "ru";
  std::uint64_t slide_interval_ms = 8000;
  bool reduce_motion = false;
  std::string after_launch = "minimize";
  bool remember_last_account = true;
  std::string renderer = "vulkan";
  std::uint32_t renderer_rev = 0;  // the default text says 1; a missing key reads 0 (migration)
  std::string client = "x64";

  bool operator==(const UiConfig&) const = default;
};

struct Link {
  Localized label;
  std::string url;
  std::string icon;

  bool operator==(const Link&) const = default;
};

struct RouteConfig {
  std::string id;
  std::vector<std::pair<std::string, std::string>> hosts;  // host name -> IP address text

  bool operator==(const RouteConfig&) const = default;
};

struct ServerConfig {
  std::string manifest_url;
  std::string content_url;
  std::string site_url;
  std::string register_url;
  std::string auth_url;
  bool allow_http_auth = false;
  std::vector<std::pair<std::string, std::string>> headers;  // [name, value] pairs, in order
  std::vector<RouteConfig> routes;

  bool operator==(const ServerConfig&) const = default;
};

struct Config {
  Branding branding;
  GameConfig game;
  UpdateConfig update;
  UiConfig ui;
  std::vector<Link> links;
  std::vector<Link> socials;
  ServerConfig server;  // never stored; always the built-in server settings

  bool operator==(const Config&) const = default;
};

// Record defaults (used only when the built-in default text cannot be parsed).
Config record_defaults();

// Reads a Config from JSON; the error is the reader's plain message. `server` is ignored.
Result<Config> config_from_json(const Json& json);
Result<Config> parse_config(std::string_view text);

// The configuration as JSON with members in byte order at every level; `server` included only
// when asked for (the page gets it, the file never does).
SortedJson config_to_json(const Config& config, bool with_server);

Result<ServerConfig> server_config_from_json(const Json& json);
SortedJson server_config_to_json(const ServerConfig& server);

// The server settings built into the program (or, in a dev build, the file named by
// TARVEL_DEV_SERVER_CONFIG). Parsed afresh on each call; unparsable text gives empty settings.
ServerConfig builtin_server_config();

// The built-in default configuration with the built-in server settings.
Config default_config();

// `data/config.json` below the data folder.
std::filesystem::path config_path(const std::filesystem::path& data_dir);

// Loads the configuration at start-up: repairs a file that cannot be read or parsed (moved aside
// as config.json.broken with a line on stderr; when it cannot be moved it stays and the defaults
// are not written over it), takes the profiles, links and socials from the built-in defaults,
// runs the renderer migration. Never fails; write errors are ignored.
Config load_config(const std::filesystem::path& data_dir);

// Writes config.json (sorted keys, two-space indent, no `server`) through config.json.tmp.
Status save_config(const std::filesystem::path& data_dir, const Config& config);

}  // namespace tl

namespace tl {

// The configuration a `save_config` stores: the page's `incoming` record with `game.dir` trimmed,
// the keys the page may not change taken from `current` (profiles, login and extra arguments,
// client limit, protection list, pruning, renderer revision, links, socials) and the built-in
// server settings.
Config merge_saved_config(const Config& current, Config incoming);

}  // namespace tl
