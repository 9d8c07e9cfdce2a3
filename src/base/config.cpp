/*
 * Turns the settings between JSON text and typed records, and decides which values come from the
 * player's file and which from the program. Tables of keys and member pointers drive both
 * directions: read_fields() and write_fields() walk them and pick a read_value() or value_json()
 * overload by the field's type. Loading starts from defaults, lays the file over them, then puts
 * the server settings and the program-owned lists back from embedded texts. Any value of the wrong
 * type rejects the whole text, and load_config() then goes on with defaults. merge_saved_config()
 * applies a similar ownership rule to settings that arrive while the launcher runs.
 */
#include "base/config.hpp"

#include <array>
#include <iostream>
#include <variant>

#include "base/files.hpp"
#include "base/resources.hpp"
#include "base/strings.hpp"

namespace tl {

namespace fs = std::filesystem;

// A plain string serves every language. An object is searched for `lang`, then "ru", then "en",
// and failing these its first member is taken: {"en":"Launch","de":"Start"} asked for "fr" gives
// "Launch". An empty translation that is present counts as found and is returned as it is. The
// result is empty when the value is neither a string nor an object, or the object has no members.
std::string Localized::pick(std::string_view lang) const {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_object() || value.empty()) return {};
  for (std::string_view want : {lang, std::string_view("ru"), std::string_view("en")}) {
    auto it = value.find(want);
    if (it != value.end() && it->is_string()) return it->get<std::string>();
  }
  const Json& first = value.begin().value();
  return first.is_string() ? first.get<std::string>() : std::string();
}

namespace {

// ---- reading single values ------------------------------------------------------------------

std::string member_name(std::string_view section, std::string_view key) {
  // Builds the dotted name used in error messages: "game" and "dir" give `game.dir`, while an
  // empty section, used for the top level, gives the key alone, such as `links`.
  return section.empty() ? std::string(key) : std::string(section) + "." + std::string(key);
}

Status expect_object(const Json& v, std::string_view type, std::string_view what) {
  if (v.is_object()) return ok_status();
  return plain_error("invalid type: " + describe_json(v) + ", expected struct " +
                     std::string(type) + " for `" + std::string(what) + "`");
}

Status expect_array(const Json& v, std::string_view what) {
  if (v.is_array()) return ok_status();
  return plain_error("invalid type: " + describe_json(v) + ", expected a sequence for `" +
                     std::string(what) + "`");
}

// Stores the converted value in `out`; on failure the caller drops the whole record.
template <class T>
Status store(Result<T> r, T& out) {
  // On an error `out` is left untouched, so a default already in the field is still there.
  if (!r) return r.take_error();
  out = std::move(*r);
  return ok_status();
}

Status read_value(const Json& v, std::string_view what, std::string& out) {
  return store(as_string(v, what), out);
}
Status read_value(const Json& v, std::string_view what, bool& out) {
  return store(as_bool(v, what), out);
}
Status read_value(const Json& v, std::string_view what, std::uint64_t& out) {
  return store(as_u64(v, what), out);
}
Status read_value(const Json& v, std::string_view what, std::uint32_t& out) {
  return store(as_u32(v, what), out);
}
Status read_value(const Json& v, std::string_view what, std::vector<std::string>& out) {
  return store(as_strings(v, what), out);
}

// Accepts a string or an object whose values are all strings. An empty object passes too, and
// pick() then answers an empty string. The JSON is kept as it came, so languages the launcher does
// not know survive a load and a save.
Status read_value(const Json& v, std::string_view /*what*/, Localized& out) {
  bool ok = v.is_string();
  if (v.is_object()) {
    ok = true;
    for (const auto& item : v.items()) ok = ok && item.value().is_string();
  }
  if (!ok) return plain_error("data did not match any variant of untagged enum Localized");
  out = Localized{v};
  return ok_status();
}

// Expects an array of two-string arrays, such as [["A","1"],["B","2"]]. Order and repeated names
// are kept. The pairs gather in a local list, so one bad item leaves `out` unchanged. As a plain
// function this overload wins over the list template below, which would otherwise match as well.
Status read_value(const Json& v, std::string_view what,
                  std::vector<std::pair<std::string, std::string>>& out) {
  if (auto st = expect_array(v, what); !st) return st;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& item : v) {
    if (!item.is_array() || item.size() != 2 || !item[0].is_string() || !item[1].is_string()) {
      return plain_error("invalid value: " + describe_json(item) +
                         ", expected a tuple of size 2 for `" + std::string(what) + "`");
    }
    pairs.emplace_back(item[0].get<std::string>(), item[1].get<std::string>());
  }
  out = std::move(pairs);
  return ok_status();
}

// Declared ahead of the list template, which calls them for its items; the definitions for Profile
// and Link need field tables that come further down.
Status read_value(const Json& v, std::string_view what, Profile& out);
Status read_value(const Json& v, std::string_view what, Link& out);
Status read_value(const Json& v, std::string_view what, RouteConfig& out);

// A list of records; each item is named like the list in messages.
template <class T>
Status read_value(const Json& v, std::string_view what, std::vector<T>& out) {
  // The list read replaces the one in `out` and is never appended to it, so a list in the file
  // displaces a default list completely. The first bad item fails the whole list. Items carry no
  // index in messages: the `exe` of any profile is named `game.profiles.exe`.
  if (auto st = expect_array(v, what); !st) return st;
  std::vector<T> items;
  for (const auto& item : v) {
    T value;
    if (auto st = read_value(item, what, value); !st) return st;
    items.push_back(std::move(value));
  }
  out = std::move(items);
  return ok_status();
}

// ---- writing single values ------------------------------------------------------------------

SortedJson value_json(const std::string& v) {
  return v;
}
SortedJson value_json(bool v) {
  return v;
}
SortedJson value_json(std::uint64_t v) {
  return v;
}
SortedJson value_json(std::uint32_t v) {
  return v;
}
SortedJson value_json(const std::vector<std::string>& v) {
  return v;
}
SortedJson value_json(const Localized& l) {
  return SortedJson::parse(l.value.dump());  // re-keyed in byte order like every other object
}
// Written as an array of pairs, the shape read_value() expects; an object would lose the order and
// merge repeated names.
SortedJson value_json(const std::vector<std::pair<std::string, std::string>>& pairs) {
  SortedJson out = SortedJson::array();
  for (const auto& [name, value] : pairs) {
    SortedJson pair = SortedJson::array();
    pair.push_back(name);
    pair.push_back(value);
    out.push_back(std::move(pair));
  }
  return out;
}
SortedJson value_json(const Profile& p);
SortedJson value_json(const Link& l);
SortedJson value_json(const RouteConfig& r);
// Serves lists of records. Lists of strings and of pairs go to the plain overloads above, which
// are preferred for an exact match.
template <class T>
SortedJson value_json(const std::vector<T>& items) {
  SortedJson out = SortedJson::array();
  for (const auto& item : items) out.push_back(value_json(item));
  return out;
}

// ---- the field tables -------------------------------------------------------------------------

// One member of a settings record: its key in the file and the record's field. Reading and
// writing both walk the same table, so a field is stored exactly when it is read.
template <class S>
struct Field {
  const char* key;
  // std::visit compiles the reader and the writer for every alternative, so a new kind of field
  // needs an alternative here and both a read_value() and a value_json() overload.
  std::variant<std::string S::*, bool S::*, std::uint64_t S::*, std::uint32_t S::*,
               std::vector<std::string> S::*, Localized S::*, std::vector<Profile> S::*,
               std::vector<Link> S::*, std::vector<std::pair<std::string, std::string>> S::*,
               std::vector<RouteConfig> S::*>
      member;
};

// In the order members are read (the first wrong one is the one reported).
const std::array<Field<Branding>, 7> kBrandingFields = {{
    {"name", &Branding::name},
    {"wordmark", &Branding::wordmark},
    {"tagline", &Branding::tagline},
    {"logo", &Branding::logo},
    {"accent", &Branding::accent},
    {"accentSoft", &Branding::accent_soft},
    {"background", &Branding::background},
}};

// The order here sets only the order of reading; builtin_profiles() depends on the order in which
// the struct declares its members instead.
const std::array<Field<Profile>, 5> kProfileFields = {{
    {"id", &Profile::id},
    {"label", &Profile::label},
    {"exe", &Profile::exe},
    {"args", &Profile::args},
    {"enabled", &Profile::enabled},
}};

// merge_saved_config() lets a member of this table through from the incoming settings unless it
// restores it by name. A new member that belongs to the program therefore needs a line there as
// well.
const std::array<Field<GameConfig>, 8> kGameFields = {{
    {"dir", &GameConfig::dir},
    {"profiles", &GameConfig::profiles},
    {"loginArgs", &GameConfig::login_args},
    {"extraArgs", &GameConfig::extra_args},
    {"multiDelayMs", &GameConfig::multi_delay_ms},
    {"maxClients", &GameConfig::max_clients},
    {"folderName", &GameConfig::folder_name},
    {"shortcutName", &GameConfig::shortcut_name},
}};

// As with the game table, `protect` and `pruneUnknown` are restored by merge_saved_config(), while
// the other members follow the incoming settings.
const std::array<Field<UpdateConfig>, 8> kUpdateFields = {{
    {"concurrency", &UpdateConfig::concurrency},
    {"hashJobs", &UpdateConfig::hash_jobs},
    {"checkOnStart", &UpdateConfig::check_on_start},
    {"autoDownload", &UpdateConfig::auto_download},
    {"protect", &UpdateConfig::protect},
    {"pruneUnknown", &UpdateConfig::prune_unknown},
    {"speedLimit", &UpdateConfig::speed_limit},
    {"partialFiles", &UpdateConfig::partial_files},
}};

// `rendererRev` is a marker rather than a preference: load_config() forces the renderer while it
// is 0 and then stores 1. It must stay in this table, or the switch would not be remembered
// between starts.
const std::array<Field<UiConfig>, 8> kUiFields = {{
    {"lang", &UiConfig::lang},
    {"slideIntervalMs", &UiConfig::slide_interval_ms},
    {"reduceMotion", &UiConfig::reduce_motion},
    {"afterLaunch", &UiConfig::after_launch},
    {"rememberLastAccount", &UiConfig::remember_last_account},
    {"renderer", &UiConfig::renderer},
    {"rendererRev", &UiConfig::renderer_rev},
    {"client", &UiConfig::client},
}};

const std::array<Field<Link>, 3> kLinkFields = {{
    {"label", &Link::label},
    {"url", &Link::url},
    {"icon", &Link::icon},
}};

// The members of the top level that are not sections.
const std::array<Field<Config>, 2> kListFields = {{
    {"links", &Config::links},
    {"socials", &Config::socials},
}};

// Used only through the server_config functions. for_each_section() leaves this table out, so a
// "server" member in the player's config.json is ignored.
const std::array<Field<ServerConfig>, 8> kServerFields = {{
    {"manifestUrl", &ServerConfig::manifest_url},
    {"contentUrl", &ServerConfig::content_url},
    {"siteUrl", &ServerConfig::site_url},
    {"registerUrl", &ServerConfig::register_url},
    {"authUrl", &ServerConfig::auth_url},
    {"allowHttpAuth", &ServerConfig::allow_http_auth},
    {"headers", &ServerConfig::headers},
    {"routes", &ServerConfig::routes},
}};

// Reads the members of `obj` named in `fields` into `record`; absent members keep their value.
template <class S, std::size_t N>
Status read_fields(const Json& obj, std::string_view section, S& record,
                   const std::array<Field<S>, N>& fields) {
  // Walks the table and not the object, so unknown keys are ignored. A failure part of the way
  // leaves earlier members already stored: with a good `concurrency` and a bad `hashJobs`, the
  // record holds the new concurrency. Callers therefore read into a local record and drop it on an
  // error.
  for (const Field<S>& f : fields) {
    const Json* v = json_member(obj, f.key);
    if (v == nullptr) continue;
    std::string what = member_name(section, f.key);
    Status st = std::visit([&](auto m) { return read_value(*v, what, record.*m); }, f.member);
    if (!st) return st;
  }
  return ok_status();
}

// Writes every member of `fields` into the object `out`.
template <class S, std::size_t N>
void write_fields(SortedJson& out, const S& record, const std::array<Field<S>, N>& fields) {
  // Members equal to their defaults are written too, so a saved file spells out every setting and
  // later changes to the defaults do not reach it.
  for (const Field<S>& f : fields) {
    out[f.key] = std::visit([&](auto m) { return value_json(record.*m); }, f.member);
  }
}

// Calls `f(key, type name, record, fields)` for every section of the configuration file, in
// reading order; stops at the first failure. `C` is Config or const Config.
template <class C, class F>
Status for_each_section(C& c, F&& f) {
  // Reading and writing share this list, so a section added here is handled in both directions.
  // The server settings and the top-level lists are not part of it and are handled by the callers.
  if (auto st = f("branding", "Branding", c.branding, kBrandingFields); !st) return st;
  if (auto st = f("game", "GameConfig", c.game, kGameFields); !st) return st;
  if (auto st = f("update", "UpdateConfig", c.update, kUpdateFields); !st) return st;
  return f("ui", "UiConfig", c.ui, kUiFields);
}

// ---- records inside lists ---------------------------------------------------------------------

Status read_value(const Json& v, std::string_view what, Profile& out) {
  if (auto st = expect_object(v, "Profile", what); !st) return st;
  Profile p;
  // Set before the members are read, so that only a profile without a label gets it. A label in
  // the file replaces it as a whole: {"en":"Play"} drops the Russian text, and pick("ru") then
  // falls through to "Play".
  p.label.value = Json::object({{"ru", "Запуск"}, {"en", "Launch"}});
  if (auto st = read_fields(v, what, p, kProfileFields); !st) return st;
  out = std::move(p);
  return ok_status();
}

Status read_value(const Json& v, std::string_view what, Link& out) {
  if (auto st = expect_object(v, "Link", what); !st) return st;
  Link l;
  if (auto st = read_fields(v, what, l, kLinkFields); !st) return st;
  out = std::move(l);
  return ok_status();
}

// A route's hosts are an object from host name to address text, in the file's order.
Status read_value(const Json& v, std::string_view what, RouteConfig& out) {
  // Read by hand because the hosts are an object in the file, while a table entry of this pair
  // type would expect an array of pairs. Both members may be absent; unknown ones are ignored.
  if (auto st = expect_object(v, "RouteConfig", what); !st) return st;
  RouteConfig r;
  if (const Json* id = json_member(v, "id")) {
    if (auto st = read_value(*id, member_name(what, "id"), r.id); !st) return st;
  }
  if (const Json* hosts = json_member(v, "hosts")) {
    if (auto st = expect_object(*hosts, "map", member_name(what, "hosts")); !st) return st;
    for (const auto& item : hosts->items()) {
      if (!item.value().is_string()) {
        return plain_error("invalid type: " + describe_json(item.value()) +
                           ", expected a string for `" + member_name(what, "hosts") + "`");
      }
      r.hosts.emplace_back(item.key(), item.value().get<std::string>());
    }
  }
  out = std::move(r);
  return ok_status();
}

SortedJson value_json(const Profile& p) {
  SortedJson out = SortedJson::object();
  write_fields(out, p, kProfileFields);
  return out;
}

SortedJson value_json(const Link& l) {
  SortedJson out = SortedJson::object();
  write_fields(out, l, kLinkFields);
  return out;
}

// Mirrors the hand-written reader. Filling an object loses what the record's list can hold: hosts
// listed as b, a are written as a, b, and a host listed twice keeps its last address.
SortedJson value_json(const RouteConfig& r) {
  SortedJson out = SortedJson::object();
  out["id"] = r.id;
  SortedJson& hosts = out["hosts"] = SortedJson::object();
  for (const auto& [host, addr] : r.hosts) hosts[host] = addr;
  return out;
}

std::vector<Profile> builtin_profiles() {
  // The values are positional and follow the order in which Profile declares its members; changing
  // that order would shift them into the wrong fields.
  Profile x86{"x86", Localized{Json::object({{"ru", "Запуск X32"}, {"en", "Launch X32"}})},
              "tidal/tidalclient.exe", "startbypatcher", true};
  Profile x64{"x64",
              Localized{Json::object({{"ru", "Запуск X64 (beta)"}, {"en", "Launch X64 (beta)"}})},
              "tidal/x64/tidalclient64.exe", "startbypatcher", true};
  return {x86, x64};
}

// Applies only when the settings text has no `protect` member. A list given there replaces these
// patterns completely, so leaving one out of it removes that pattern.
std::vector<std::string> builtin_protect() {
  return {"manifest.json",       "manifest.json.sig", "overlay.json",  "content.json",
          "**/*.ghdl",           "**/*.ghraw",        "**/*.orig",     "**/*.bak",
          "launcher/**",         "tidal/userdata/**", "tidal/logs/**", "tidal/screenshots/**",
          "tidal/reportbugs/**", "tidal/cache/**"};
}

}  // namespace

// The starting point for every parse. Members not set here keep the values Config gives them
// itself; the two lists need code to fill them.
Config record_defaults() {
  Config c;
  c.game.profiles = builtin_profiles();
  c.update.protect = builtin_protect();
  return c;
}

// Lays the JSON over the record defaults: {"ui":{"lang":"en"}} changes ui.lang and nothing else. A
// section may be absent, but one that is present must be an object. The first error discards the
// whole result, including sections already read. The `server` field keeps its initial value, and
// callers such as load_config() fill it in.
Result<Config> config_from_json(const Json& json) {
  if (auto st = expect_object(json, "Config", "config"); !st) return st.take_error();
  Config c = record_defaults();
  auto read_section = [&json](const char* key, const char* type, auto& record,
                              const auto& fields) -> Status {
    const Json* v = json_member(json, key);
    if (v == nullptr) return ok_status();
    if (auto st = expect_object(*v, type, key); !st) return st;
    return read_fields(*v, key, record, fields);
  };
  if (auto st = for_each_section(c, read_section); !st) return st.take_error();
  // The empty section name makes errors speak of `links` and not of `.links`.
  if (auto st = read_fields(json, "", c, kListFields); !st) return st.take_error();
  return c;
}

Result<ServerConfig> server_config_from_json(const Json& json) {
  if (auto st = expect_object(json, "ServerConfig", "server"); !st) return st.take_error();
  ServerConfig s;
  if (auto st = read_fields(json, "server", s, kServerFields); !st) return st.take_error();
  return s;
}

Result<Config> parse_config(std::string_view text) {
  auto json = parse_json(text);
  if (!json) return json.take_error();
  return config_from_json(*json);
}

SortedJson server_config_to_json(const ServerConfig& s) {
  SortedJson out = SortedJson::object();
  write_fields(out, s, kServerFields);
  return out;
}

// save_config() passes false for `with_server`, so the file never holds the server settings. The
// status of the section walk can be dropped because the callback always reports success.
SortedJson config_to_json(const Config& c, bool with_server) {
  SortedJson out = SortedJson::object();
  (void)for_each_section(
      c, [&out](const char* key, const char*, const auto& record, const auto& fields) {
        SortedJson& section = out[key] = SortedJson::object();
        write_fields(section, record, fields);
        return ok_status();
      });
  write_fields(out, c, kListFields);
  if (with_server) out["server"] = server_config_to_json(c.server);
  return out;
}

// Parses the text anew on every call. When an override path is given, its file replaces the
// embedded text entirely; if that file cannot be read, the text becomes empty and the embedded
// settings are not used in its place. Text that does not parse, or holds a wrong type, yields a
// default-constructed ServerConfig, and no error is reported.
ServerConfig builtin_server_config() {
  std::string text(server_config_text());
  if (auto path = dev_override("TARVEL_DEV_SERVER_CONFIG")) {
    auto file = read_file(*path);
    text = file ? *file : std::string();
  }
  auto json = parse_json(text);
  if (!json) return ServerConfig{};
  auto server = server_config_from_json(*json);
  return server ? *server : ServerConfig{};
}

// Falls back in two steps: the embedded default text laid over the record defaults, or the record
// defaults alone when that text does not parse. The server settings are set afterwards in both
// cases.
Config default_config() {
  auto parsed = parse_config(default_config_text());
  Config c = parsed ? *parsed : record_defaults();
  c.server = builtin_server_config();
  return c;
}

fs::path config_path(const fs::path& data_dir) {
  return data_dir / "data" / "config.json";
}

// Creates the folder first, so a first start with an empty data folder can save. An error is
// returned and not printed, and the callers in this file ignore it, which leaves the settings
// valid in memory only.
Status save_config(const fs::path& data_dir, const Config& config) {
  fs::path file = config_path(data_dir);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return plain_error(error_text(ec));
  std::string text = dump_json(config_to_json(config, false), 2);
  // `+=` appends to the whole name, giving config.json.tmp in the same folder; replace_extension()
  // would give config.tmp.
  fs::path tmp = file;
  tmp += ".tmp";
  return write_file_atomic(file, text, tmp);
}

namespace {

// Moves an unusable config.json aside as config.json.broken (replacing an older one) so that the
// defaults written next never destroy what the player had. False when it stays where it is.
bool set_aside(const fs::path& file) {
  fs::path broken = file;
  broken += ".broken";
  std::error_code ec;
  fs::rename(file, broken, ec);
  return !ec;
}

}  // namespace

// Always returns a usable configuration; trouble is reported on standard error only. A missing
// file leads to defaults that are saved, an unreadable or invalid one is set aside first, and a
// valid one is kept except for the parts the program owns. Loading can therefore write to the data
// folder.
Config load_config(const fs::path& data_dir) {
  fs::path file = config_path(data_dir);
  auto text = read_file(file);
  bool may_write = true;
  if (!text) {
    // Missing: the defaults are written. Present but unreadable: kept aside first like an
    // invalid file. A folder in its place is left alone (nothing can be written over it anyway).
    std::error_code ec;
    // symlink_status() looks at the link itself, so a link whose target is gone counts as present
    // and is set aside, where status() would report it as missing.
    auto status = fs::symlink_status(file, ec);
    if (fs::exists(status) && !fs::is_directory(status)) {
      may_write = set_aside(file);
      std::cerr << "config.json cannot be read (" << text.error()
                << "); regenerating from defaults\n";
    }
  }
  if (text) {
    auto parsed = parse_config(*text);
    if (parsed) {
      Config c = std::move(*parsed);
      // Parsing leaves the server settings at their initial value, so they have to be filled in
      // before the configuration is returned.
      c.server = builtin_server_config();
      // The lists the program owns always come from the built-in defaults.
      if (auto defaults = parse_config(default_config_text())) {
        // Empty default profiles leave the player's own in place, so there is still something to
        // launch. Links and socials are replaced even by empty lists, which lets an entry removed
        // from the defaults disappear.
        if (!defaults->game.profiles.empty()) c.game.profiles = defaults->game.profiles;
        c.links = defaults->links;
        c.socials = defaults->socials;
      }
      // The renderer default changed once: older files switch to Vulkan a single time.
      if (c.ui.renderer_rev == 0) {
        // The marker is saved together with the renderer. A file with revision 0 becomes "vulkan"
        // with revision 1, and a different renderer chosen later stays, because the next load
        // finds 1. If the save fails, the switch is repeated at the next start.
        c.ui.renderer = "vulkan";
        c.ui.renderer_rev = 1;
        (void)save_config(data_dir, c);
      }
      return c;
    }
    may_write = set_aside(file);
    std::cerr << "config.json is not valid (" << parsed.error()
              << "); regenerating from defaults\n";
  }
  Config c = default_config();
  // A file that could not be set aside is not replaced now: the launcher runs on the defaults.
  if (may_write) (void)save_config(data_dir, c);
  return c;
}

}  // namespace tl

namespace tl {

// Starts from `incoming` and restores the members the sender may not change. With max_clients 4 in
// `current` and 99 in `incoming` the result has 4, while a new multi_delay_ms is accepted. A
// member not named here passes through unchecked. Nothing is saved here.
Config merge_saved_config(const Config& current, Config incoming) {
  incoming.game.dir = trim_copy(incoming.game.dir);  // blanks around a folder are never part of it
  incoming.game.profiles = current.game.profiles;
  incoming.game.login_args = current.game.login_args;
  incoming.game.extra_args = current.game.extra_args;
  incoming.game.max_clients = current.game.max_clients;
  incoming.update.protect = current.update.protect;
  incoming.update.prune_unknown = current.update.prune_unknown;
  // Keeps the marker of the renderer switch: settings arriving with 0 here would, once saved, make
  // the next load_config() force "vulkan" over the player's choice.
  incoming.ui.renderer_rev = current.ui.renderer_rev;
  incoming.links = current.links;
  incoming.socials = current.socials;
  // Taken from the built-in settings and not from `current`, so neither argument can influence the
  // server settings.
  incoming.server = builtin_server_config();
  return incoming;
}

}  // namespace tl
