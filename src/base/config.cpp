#include "base/config.hpp"

#include <iostream>

#include "base/files.hpp"
#include "base/resources.hpp"
#include "base/strings.hpp"

namespace tl {

namespace fs = std::filesystem;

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

// ---- reading ----------------------------------------------------------------------------------

std::string member_name(std::string_view section, std::string_view key) {
  return section.empty() ? std::string(key) : std::string(section) + "." + std::string(key);
}

// Reads the optional member `key` of `obj` with `conv` into `out`; absent members keep `out`.
template <class T, class Conv>
Status read(const Json& obj, std::string_view section, std::string_view key, T& out, Conv conv) {
  const Json* v = json_member(obj, key);
  if (v == nullptr) return ok_status();
  auto r = conv(*v, member_name(section, key));
  if (!r) return r.take_error();
  out = std::move(*r);
  return ok_status();
}

Status expect_object(const Json& v, std::string_view type, std::string_view what) {
  if (v.is_object()) return ok_status();
  return plain_error("invalid type: " + describe_json(v) + ", expected struct " +
                     std::string(type) + " for `" + std::string(what) + "`");
}

Result<Localized> as_localized(const Json& v, std::string_view /*what*/) {
  if (v.is_string()) return Localized{v};
  if (v.is_object()) {
    bool all_strings = true;
    for (const auto& item : v.items()) all_strings = all_strings && item.value().is_string();
    if (all_strings) return Localized{v};
  }
  return plain_error("data did not match any variant of untagged enum Localized");
}

#define TL_READ(obj, section, key, field, conv)                                      \
  do {                                                                               \
    if (auto st = read(obj, section, key, field, conv); !st) return st.take_error(); \
  } while (0)

Result<Profile> as_profile(const Json& v, std::string_view what) {
  if (auto st = expect_object(v, "Profile", what); !st) return st.take_error();
  Profile p;
  p.label.value = Json::object({{"ru", "Запуск"}, {"en", "Launch"}});
  TL_READ(v, what, "id", p.id, as_string);
  TL_READ(v, what, "label", p.label, as_localized);
  TL_READ(v, what, "exe", p.exe, as_string);
  TL_READ(v, what, "args", p.args, as_string);
  TL_READ(v, what, "enabled", p.enabled, as_bool);
  return p;
}

Result<Link> as_link(const Json& v, std::string_view what) {
  if (auto st = expect_object(v, "Link", what); !st) return st.take_error();
  Link l;
  TL_READ(v, what, "label", l.label, as_localized);
  TL_READ(v, what, "url", l.url, as_string);
  TL_READ(v, what, "icon", l.icon, as_string);
  return l;
}

template <class T, class Conv>
auto list_of(Conv conv) {
  return [conv](const Json& v, std::string_view what) -> Result<std::vector<T>> {
    if (!v.is_array()) {
      return plain_error("invalid type: " + describe_json(v) + ", expected a sequence for `" +
                         std::string(what) + "`");
    }
    std::vector<T> out;
    for (const auto& item : v) {
      auto r = conv(item, what);
      if (!r) return r.take_error();
      out.push_back(std::move(*r));
    }
    return out;
  };
}

Result<std::vector<std::pair<std::string, std::string>>> as_header_pairs(const Json& v,
                                                                         std::string_view what) {
  if (!v.is_array()) {
    return plain_error("invalid type: " + describe_json(v) + ", expected a sequence for `" +
                       std::string(what) + "`");
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& item : v) {
    if (!item.is_array() || item.size() != 2 || !item[0].is_string() || !item[1].is_string()) {
      return plain_error("invalid value: " + describe_json(item) +
                         ", expected a tuple of size 2 for `" + std::string(what) + "`");
    }
    out.emplace_back(item[0].get<std::string>(), item[1].get<std::string>());
  }
  return out;
}

Result<RouteConfig> as_route(const Json& v, std::string_view what) {
  if (auto st = expect_object(v, "RouteConfig", what); !st) return st.take_error();
  RouteConfig r;
  TL_READ(v, what, "id", r.id, as_string);
  if (const Json* hosts = json_member(v, "hosts")) {
    if (auto st = expect_object(*hosts, "map", member_name(what, "hosts")); !st) {
      return st.take_error();
    }
    for (const auto& item : hosts->items()) {
      if (!item.value().is_string()) {
        return plain_error("invalid type: " + describe_json(item.value()) +
                           ", expected a string for `" + member_name(what, "hosts") + "`");
      }
      r.hosts.emplace_back(item.key(), item.value().get<std::string>());
    }
  }
  return r;
}

std::vector<Profile> builtin_profiles() {
  Profile x86{"x86", Localized{Json::object({{"ru", "Запуск X32"}, {"en", "Launch X32"}})},
              "tidal/tidalclient.exe", "startbypatcher", true};
  Profile x64{"x64",
              Localized{Json::object({{"ru", "Запуск X64 (beta)"}, {"en", "Launch X64 (beta)"}})},
              "tidal/x64/tidalclient64.exe", "startbypatcher", true};
  return {x86, x64};
}

std::vector<std::string> builtin_protect() {
  return {"manifest.json",       "manifest.json.sig", "overlay.json",  "content.json",
          "**/*.ghdl",           "**/*.ghraw",        "**/*.orig",     "**/*.bak",
          "launcher/**",         "tidal/userdata/**", "tidal/logs/**", "tidal/screenshots/**",
          "tidal/reportbugs/**", "tidal/cache/**"};
}

// ---- writing ----------------------------------------------------------------------------------

SortedJson localized_json(const Localized& l) {
  return SortedJson::parse(l.value.dump());  // re-keyed in byte order like every other object
}

SortedJson link_json(const Link& l) {
  SortedJson out = SortedJson::object();
  out["label"] = localized_json(l.label);
  out["url"] = l.url;
  out["icon"] = l.icon;
  return out;
}

}  // namespace

Config record_defaults() {
  Config c;
  c.game.profiles = builtin_profiles();
  c.update.protect = builtin_protect();
  return c;
}

Result<Config> config_from_json(const Json& json) {
  if (auto st = expect_object(json, "Config", "config"); !st) return st.take_error();
  Config c = record_defaults();
  if (const Json* b = json_member(json, "branding")) {
    if (auto st = expect_object(*b, "Branding", "branding"); !st) return st.take_error();
    TL_READ(*b, "branding", "name", c.branding.name, as_string);
    TL_READ(*b, "branding", "wordmark", c.branding.wordmark, as_string);
    TL_READ(*b, "branding", "tagline", c.branding.tagline, as_string);
    TL_READ(*b, "branding", "logo", c.branding.logo, as_string);
    TL_READ(*b, "branding", "accent", c.branding.accent, as_string);
    TL_READ(*b, "branding", "accentSoft", c.branding.accent_soft, as_string);
    TL_READ(*b, "branding", "background", c.branding.background, as_string);
  }
  if (const Json* g = json_member(json, "game")) {
    if (auto st = expect_object(*g, "GameConfig", "game"); !st) return st.take_error();
    TL_READ(*g, "game", "dir", c.game.dir, as_string);
    TL_READ(*g, "game", "profiles", c.game.profiles, list_of<Profile>(as_profile));
    TL_READ(*g, "game", "loginArgs", c.game.login_args, as_string);
    TL_READ(*g, "game", "extraArgs", c.game.extra_args, as_string);
    TL_READ(*g, "game", "multiDelayMs", c.game.multi_delay_ms, as_u64);
    TL_READ(*g, "game", "maxClients", c.game.max_clients, as_u32);
    TL_READ(*g, "game", "folderName", c.game.folder_name, as_string);
    TL_READ(*g, "game", "shortcutName", c.game.shortcut_name, as_string);
  }
  if (const Json* u = json_member(json, "update")) {
    if (auto st = expect_object(*u, "UpdateConfig", "update"); !st) return st.take_error();
    TL_READ(*u, "update", "concurrency", c.update.concurrency, as_u64);
    TL_READ(*u, "update", "hashJobs", c.update.hash_jobs, as_u64);
    TL_READ(*u, "update", "checkOnStart", c.update.check_on_start, as_bool);
    TL_READ(*u, "update", "autoDownload", c.update.auto_download, as_bool);
    TL_READ(*u, "update", "protect", c.update.protect, as_strings);
    TL_READ(*u, "update", "pruneUnknown", c.update.prune_unknown, as_bool);
    TL_READ(*u, "update", "speedLimit", c.update.speed_limit, as_u64);
    TL_READ(*u, "update", "partialFiles", c.update.partial_files, as_bool);
  }
  if (const Json* ui = json_member(json, "ui")) {
    if (auto st = expect_object(*ui, "UiConfig", "ui"); !st) return st.take_error();
    TL_READ(*ui, "ui", "lang", c.ui.lang, as_string);
    TL_READ(*ui, "ui", "slideIntervalMs", c.ui.slide_interval_ms, as_u64);
    TL_READ(*ui, "ui", "reduceMotion", c.ui.reduce_motion, as_bool);
    TL_READ(*ui, "ui", "afterLaunch", c.ui.after_launch, as_string);
    TL_READ(*ui, "ui", "rememberLastAccount", c.ui.remember_last_account, as_bool);
    TL_READ(*ui, "ui", "renderer", c.ui.renderer, as_string);
    TL_READ(*ui, "ui", "rendererRev", c.ui.renderer_rev, as_u32);
    TL_READ(*ui, "ui", "client", c.ui.client, as_string);
  }
  TL_READ(json, "", "links", c.links, list_of<Link>(as_link));
  TL_READ(json, "", "socials", c.socials, list_of<Link>(as_link));
  return c;
}

Result<ServerConfig> server_config_from_json(const Json& json) {
  if (auto st = expect_object(json, "ServerConfig", "server"); !st) return st.take_error();
  ServerConfig s;
  TL_READ(json, "server", "manifestUrl", s.manifest_url, as_string);
  TL_READ(json, "server", "contentUrl", s.content_url, as_string);
  TL_READ(json, "server", "siteUrl", s.site_url, as_string);
  TL_READ(json, "server", "registerUrl", s.register_url, as_string);
  TL_READ(json, "server", "authUrl", s.auth_url, as_string);
  TL_READ(json, "server", "allowHttpAuth", s.allow_http_auth, as_bool);
  TL_READ(json, "server", "headers", s.headers, as_header_pairs);
  TL_READ(json, "server", "routes", s.routes, list_of<RouteConfig>(as_route));
  return s;
}

#undef TL_READ

Result<Config> parse_config(std::string_view text) {
  auto json = parse_json(text);
  if (!json) return json.take_error();
  return config_from_json(*json);
}

SortedJson server_config_to_json(const ServerConfig& s) {
  SortedJson out = SortedJson::object();
  out["manifestUrl"] = s.manifest_url;
  out["contentUrl"] = s.content_url;
  out["siteUrl"] = s.site_url;
  out["registerUrl"] = s.register_url;
  out["authUrl"] = s.auth_url;
  out["allowHttpAuth"] = s.allow_http_auth;
  SortedJson& headers = out["headers"] = SortedJson::array();
  for (const auto& [name, value] : s.headers) {
    SortedJson pair = SortedJson::array();
    pair.push_back(name);
    pair.push_back(value);
    headers.push_back(std::move(pair));
  }
  SortedJson& routes = out["routes"] = SortedJson::array();
  for (const auto& r : s.routes) {
    SortedJson route = SortedJson::object();
    route["id"] = r.id;
    SortedJson& hosts = route["hosts"] = SortedJson::object();
    for (const auto& [host, addr] : r.hosts) hosts[host] = addr;
    routes.push_back(std::move(route));
  }
  return out;
}

SortedJson config_to_json(const Config& c, bool with_server) {
  SortedJson out = SortedJson::object();
  SortedJson& b = out["branding"];
  b["name"] = c.branding.name;
  b["wordmark"] = c.branding.wordmark;
  b["tagline"] = c.branding.tagline;
  b["logo"] = c.branding.logo;
  b["accent"] = c.branding.accent;
  b["accentSoft"] = c.branding.accent_soft;
  b["background"] = c.branding.background;

  SortedJson& g = out["game"];
  g["dir"] = c.game.dir;
  SortedJson& profiles = g["profiles"] = SortedJson::array();
  for (const auto& p : c.game.profiles) {
    SortedJson item = SortedJson::object();
    item["id"] = p.id;
    item["label"] = localized_json(p.label);
    item["exe"] = p.exe;
    item["args"] = p.args;
    item["enabled"] = p.enabled;
    profiles.push_back(std::move(item));
  }
  g["loginArgs"] = c.game.login_args;
  g["extraArgs"] = c.game.extra_args;
  g["multiDelayMs"] = c.game.multi_delay_ms;
  g["maxClients"] = c.game.max_clients;
  g["folderName"] = c.game.folder_name;
  g["shortcutName"] = c.game.shortcut_name;

  SortedJson& u = out["update"];
  u["concurrency"] = c.update.concurrency;
  u["hashJobs"] = c.update.hash_jobs;
  u["checkOnStart"] = c.update.check_on_start;
  u["autoDownload"] = c.update.auto_download;
  u["protect"] = c.update.protect;
  u["pruneUnknown"] = c.update.prune_unknown;
  u["speedLimit"] = c.update.speed_limit;
  u["partialFiles"] = c.update.partial_files;

  SortedJson& ui = out["ui"];
  ui["lang"] = c.ui.lang;
  ui["slideIntervalMs"] = c.ui.slide_interval_ms;
  ui["reduceMotion"] = c.ui.reduce_motion;
  ui["afterLaunch"] = c.ui.after_launch;
  ui["rememberLastAccount"] = c.ui.remember_last_account;
  ui["renderer"] = c.ui.renderer;
  ui["rendererRev"] = c.ui.renderer_rev;
  ui["client"] = c.ui.client;

  SortedJson& links = out["links"] = SortedJson::array();
  for (const auto& l : c.links) links.push_back(link_json(l));
  SortedJson& socials = out["socials"] = SortedJson::array();
  for (const auto& l : c.socials) socials.push_back(link_json(l));
  if (with_server) out["server"] = server_config_to_json(c.server);
  return out;
}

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

Config default_config() {
  auto parsed = parse_config(default_config_text());
  Config c = parsed ? *parsed : record_defaults();
  c.server = builtin_server_config();
  return c;
}

fs::path config_path(const fs::path& data_dir) {
  return data_dir / "data" / "config.json";
}

Status save_config(const fs::path& data_dir, const Config& config) {
  fs::path file = config_path(data_dir);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return plain_error(error_text(ec));
  std::string text = dump_json(config_to_json(config, false), 2);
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

Config load_config(const fs::path& data_dir) {
  fs::path file = config_path(data_dir);
  auto text = read_file(file);
  bool may_write = true;
  if (!text) {
    // Missing: the defaults are written. Present but unreadable: kept aside first like an
    // invalid file. A folder in its place is left alone (nothing can be written over it anyway).
    std::error_code ec;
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
      c.server = builtin_server_config();
      // The lists the program owns always come from the built-in defaults.
      if (auto defaults = parse_config(default_config_text())) {
        if (!defaults->game.profiles.empty()) c.game.profiles = defaults->game.profiles;
        c.links = defaults->links;
        c.socials = defaults->socials;
      }
      // The renderer default changed once: older files switch to Vulkan a single time.
      if (c.ui.renderer_rev == 0) {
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

Config merge_saved_config(const Config& current, Config incoming) {
  incoming.game.dir = trim_copy(incoming.game.dir);  // blanks around a folder are never part of it
  incoming.game.profiles = current.game.profiles;
  incoming.game.login_args = current.game.login_args;
  incoming.game.extra_args = current.game.extra_args;
  incoming.game.max_clients = current.game.max_clients;
  incoming.update.protect = current.update.protect;
  incoming.update.prune_unknown = current.update.prune_unknown;
  incoming.ui.renderer_rev = current.ui.renderer_rev;
  incoming.links = current.links;
  incoming.socials = current.socials;
  incoming.server = builtin_server_config();
  return incoming;
}

}  // namespace tl
