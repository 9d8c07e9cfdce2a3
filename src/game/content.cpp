/*
 * Turns the content document into typed structures and back into JSON with a fixed set of keys.
 * One reader passes through nested functions, each consuming exactly the value it is called for,
 * and a false result travels up until parse_content replaces it with a single error. Members the
 * document leaves out keep the defaults of the structures, which content_json then writes out.
 * fetch_content chains the steps: trim the address, fetch, parse, normalise.
 */
#include "game/content.hpp"

#include "base/strings.hpp"
#include "update/json_reader.hpp"

namespace tl::game {

namespace {

using update::JsonReader;

constexpr char kNotContent[] = "content.json is not valid JSON";

// A string, or an object whose members are all strings (kept in document order).
bool read_localized(JsonReader& r, Localized& out) {
  // The first character chooses the form; whatever is not a string is left to read_object to
  // accept or refuse.
  if (r.peek() == '"') {
    std::string text;
    if (!r.read_string(text)) return false;
    out.value = Json(std::move(text));
    return true;
  }
  Json object = Json::object();
  bool ok = r.read_object([&](std::string_view key) {
    std::string lang(key);
    std::string text;
    if (!r.read_string(text)) return false;
    object[lang] = std::move(text);
    return true;
  });
  if (!ok) return false;
  // Assigned only after the whole object was read, so a failure part way leaves `out` as it was.
  out.value = std::move(object);
  return true;
}

bool read_slide(JsonReader& r, Slide& s) {
  // The callback must consume the member's value whichever key it gets, or the reader would not
  // stand at the next member. That is why unknown keys go through skip_value instead of just
  // returning true.
  return r.read_object([&](std::string_view key) {
    if (key == "title") return read_localized(r, s.title);
    if (key == "text") return read_localized(r, s.text);
    if (key == "image") return r.read_string(s.image);
    if (key == "url") return r.read_string(s.url);
    if (key == "badge") return read_localized(r, s.badge);
    if (key == "date") return r.read_string(s.date);
    if (key == "more") return read_localized(r, s.more);
    return r.skip_value();
  });
}

bool read_tile(JsonReader& r, Tile& t) {
  return r.read_object([&](std::string_view key) {
    if (key == "title") return read_localized(r, t.title);
    if (key == "text") return read_localized(r, t.text);
    if (key == "image") return r.read_string(t.image);
    if (key == "icon") return r.read_string(t.icon);
    if (key == "tone") return r.read_string(t.tone);
    if (key == "url") return r.read_string(t.url);
    return r.skip_value();
  });
}

bool read_status(JsonReader& r, std::optional<ServerStatus>& out) {
  // An explicit null gives the same result as a missing key: no status.
  if (r.take_null()) {
    out.reset();
    return true;
  }
  // Starts from the defaults, so an empty object still yields a status, offline with 0 players,
  // unlike null.
  ServerStatus& s = out.emplace();
  return r.read_object([&](std::string_view key) {
    if (key == "online") return r.read_bool(s.online);
    if (key == "players") return r.read_u32(s.players);
    if (key == "label") return read_localized(r, s.label);
    if (key == "stale") return r.read_bool(s.stale);
    return r.skip_value();
  });
}

bool read_link(JsonReader& r, Link& l) {
  return r.read_object([&](std::string_view key) {
    if (key == "label") return read_localized(r, l.label);
    if (key == "url") return r.read_string(l.url);
    if (key == "icon") return r.read_string(l.icon);
    return r.skip_value();
  });
}

template <class T, class ReadOne>
bool read_list(JsonReader& r, std::vector<T>& out, ReadOne read_one) {
  out.clear();
  // Each element is appended first and filled in place. The reference from emplace_back is used
  // only until the next element is added. A failed read can leave a half-filled last element, but
  // parse_content then discards the whole content.
  return r.read_array([&] { return read_one(r, out.emplace_back()); });
}

bool read_content(JsonReader& r, Content& c) {
  return r.read_object([&](std::string_view key) {
    if (key == "slides") return read_list(r, c.slides, read_slide);
    if (key == "tiles") return read_list(r, c.tiles, read_tile);
    if (key == "status") return read_status(r, c.status);
    if (key == "notice") return read_localized(r, c.notice);
    if (key == "links") return read_list(r, c.links, read_link);
    // Socials have the shape of links, so both share read_link here and links_json on the way out.
    if (key == "socials") return read_list(r, c.socials, read_link);
    return r.skip_value();
  });
}

Json links_json(const std::vector<Link>& links) {
  Json out = Json::array();
  for (const Link& l : links) {
    Json item = Json::object();
    item["label"] = l.label.value;
    item["url"] = l.url;
    item["icon"] = l.icon;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

Result<Content> parse_content(std::string_view text) {
  Content content;
  // Rejecting duplicate keys here covers the nested objects too, since the same reader handles
  // them all.
  JsonReader reader(text, update::DuplicateKeys::kRejected);
  // The reader may succeed on a complete object with more text behind it, such as "{} x"; at_end
  // catches that.
  if (!read_content(reader, content) || !reader.at_end()) {
    return plain_error(kNotContent);
  }
  return content;
}

Json content_json(const Content& content) {
  Json slides = Json::array();
  for (const Slide& s : content.slides) {
    Json item = Json::object();
    item["title"] = s.title.value;
    item["text"] = s.text.value;
    item["image"] = s.image;
    item["url"] = s.url;
    item["badge"] = s.badge.value;
    item["date"] = s.date;
    item["more"] = s.more.value;
    slides.push_back(std::move(item));
  }
  Json tiles = Json::array();
  for (const Tile& t : content.tiles) {
    Json item = Json::object();
    item["title"] = t.title.value;
    item["text"] = t.text.value;
    item["image"] = t.image;
    item["icon"] = t.icon;
    item["tone"] = t.tone;
    item["url"] = t.url;
    tiles.push_back(std::move(item));
  }
  // Stays null when there is no status, so the page finds the key in either case.
  Json status(nullptr);
  if (content.status) {
    status = Json::object();
    status["online"] = content.status->online;
    status["players"] = content.status->players;
    status["label"] = content.status->label.value;
    status["stale"] = content.status->stale;
  }
  Json out = Json::object();
  out["slides"] = std::move(slides);
  out["tiles"] = std::move(tiles);
  out["status"] = std::move(status);
  out["notice"] = content.notice.value;
  out["links"] = links_json(content.links);
  out["socials"] = links_json(content.socials);
  return out;
}

Result<Json> fetch_content(std::string_view content_url, const update::FetchText& fetch) {
  std::string url = trim_copy(content_url);
  // The default content passes through the same conversion as a parsed one, so the page gets the
  // same keys with empty lists and a null status.
  if (url.empty()) return content_json(Content{});
  auto text = fetch(url, kContentMaxBytes);
  if (!text) {
    // An answer above the cap is reported as a bad document; other fetch errors keep their own key
    // and detail.
    if (text.error() == update::kAnswerTooLarge) return plain_error(kNotContent);
    return text.take_error();
  }
  auto content = parse_content(*text);
  if (!content) return content.take_error();
  return content_json(*content);
}

}  // namespace tl::game
