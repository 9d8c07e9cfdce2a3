// The game's settings file: any bytes decode; a faithful text parsed and written back keeps
// every line's content and every value; a value set is found again, and setting it once more
// changes nothing.

#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "game/game_settings_ini.hpp"

namespace {

using namespace tl::game;

// The characters the launcher's own section names, keys and values are made of.
std::string plain(std::string_view text, std::size_t max) {
  std::string out;
  for (char c : text.substr(0, max)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tl::fuzz::check;
  // Input: a section name, a 0x01 byte, a key, a 0x01 byte, a value, a 0x01 byte, the file bytes.
  auto parts = tl::fuzz::split_parts(tl::fuzz::as_text(data, size), '\x01', 4);
  SettingsText decoded = decode_settings_text(parts[3]);
  (void)parse_ini_integer(parts[2], 7);
  IniDocument doc = IniDocument::parse(decoded.text);

  // Written back unchanged, the document reads as the same lines.
  std::string written = doc.serialize();
  IniDocument reread = IniDocument::parse(written);
  check(reread.lines().size() == doc.lines().size(), "a written file has the same lines");
  for (std::size_t i = 0; i < doc.lines().size(); ++i) {
    const IniLine& a = doc.lines()[i];
    const IniLine& b = reread.lines()[i];
    check(a.kind == b.kind && a.section == b.section && a.key == b.key && a.value == b.value,
          "every line reads back the same");
  }
  // A faithful text written back reads as itself (a byte-order mark the text itself began with
  // is read as one and dropped).
  if (decoded.faithful) {
    std::string again = decode_settings_text(written).text;
    check(again == written || (written.starts_with("\xEF\xBB\xBF") && again == written.substr(3)),
          "a written file decodes as itself");
  }

  // A set value is found and written; setting it again writes the same text.
  std::string section = plain(parts[0], 40);
  std::string key = plain(parts[1], 40);
  std::string value = plain(parts[2], 40);
  if (key.empty()) return 0;
  doc.set(section, key, value);
  check(doc.find(section, key) == value, "a set value is found");
  std::string once = doc.serialize();
  IniDocument after = IniDocument::parse(once);
  doc.set(section, key, value);
  check(doc.serialize() == once, "setting the same value again changes nothing");
  check(after.find(section, key) == value, "a set value is found in the written file");
  return 0;
}
