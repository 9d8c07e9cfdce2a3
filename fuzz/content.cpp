// The content feed: whatever document is accepted, its normalised answer is itself a document
// that reads back to the same answer (the page gets one stable shape), and an accepted document
// is strict JSON.

#include <cstdint>
#include <string>

#include "base/json.hpp"
#include "fuzz_support.hpp"
#include "game/content.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tl::fuzz::check;
  std::string_view text = tl::fuzz::as_text(data, size);
  auto content = tl::game::parse_content(text);
  if (!content) {
    check(content.error() == "content.json is not valid JSON", "one error for every bad feed");
    return 0;
  }
  // (nlohmann also refuses a number beyond the range of a double, which JSON allows.)
  auto json = tl::parse_json(text);
  check(json.ok() || json.error().wire().find("number overflow") != std::string::npos,
        "an accepted feed is JSON");
  tl::Json answer = tl::game::content_json(*content);
  auto again = tl::game::parse_content(tl::dump_json(answer));
  check(again.ok(), "the normalised answer is a valid feed");
  check(tl::game::content_json(*again) == answer, "the normalised answer reads back unchanged");
  return 0;
}
