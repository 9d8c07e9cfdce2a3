#pragma once
// The content feed of the main screen: news slides, quick tiles, the notice bar, the server
// status and optional links, published by the service as one JSON document ("content.json") at
// `server.contentUrl`. The document is read strictly (right types, no key twice in any object,
// nothing after the value) and handed to the page normalised: every key present, in a fixed
// order, with its default when the document left it out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/config.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "update/fetch_text.hpp"

namespace tl::game {

// The largest content document accepted; a longer answer ends the download.
inline constexpr std::uint64_t kContentMaxBytes = 4ull * 1024 * 1024;

struct Slide {
  Localized title;
  Localized text;
  std::string image;
  std::string url;
  Localized badge;
  std::string date;
  Localized more;
};

struct Tile {
  Localized title;
  Localized text;
  std::string image;
  std::string icon;
  std::string tone;
  std::string url;
};

struct ServerStatus {
  bool online = false;
  std::uint32_t players = 0;
  Localized label;
  bool stale = false;
};

struct Content {
  std::vector<Slide> slides;
  std::vector<Tile> tiles;
  std::optional<ServerStatus> status;  // null in the document, or absent
  Localized notice;
  std::vector<Link> links;
  std::vector<Link> socials;
};

// Parses a content document. Localized texts keep the form they came in (a string, or an object
// of strings in its order); unknown keys are ignored at every level. Any syntax or shape error,
// a key given twice in one object, or anything but white space after the value gives
// "content.json is not valid JSON".
Result<Content> parse_content(std::string_view text);

// The answer of fetch_content: slides, tiles, status, notice, links, socials; every slide with
// title, text, image, url, badge, date, more; every tile with title, text, image, icon, tone,
// url; status null or online, players, label, stale; links with label, url, icon.
Json content_json(const Content& content);

// fetch_content: an address that is empty after trimming gives the empty content and `fetch` is
// not called (it may be empty then). Otherwise the trimmed address is fetched with a cap of
// kContentMaxBytes; the fetch's error ("err.connect|", "err.httpStatus|") is returned unchanged
// (an answer above the cap is "content.json is not valid JSON"), then the document is parsed and
// answered normalised. Blocking.
Result<Json> fetch_content(std::string_view content_url, const update::FetchText& fetch);

}  // namespace tl::game
