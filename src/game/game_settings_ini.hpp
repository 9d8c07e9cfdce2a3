#pragma once
// The document model of the game's settings file (an INI file). Every line is kept in file
// order, so a write changes only the values it sets: comments, blank lines, unknown keys and
// unknown sections stay exactly where they were. Pure text work; no file access.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tl::game {

// The text the document is parsed from.
struct SettingsText {
  std::string text;
  // Written back, every line the launcher does not set keeps its content exactly. False for
  // UTF-16 with unpaired surrogates or an odd trailing byte, and for other text holding a zero
  // byte (UTF-16 without a byte-order mark, or no text at all): such a file is read, never
  // written.
  bool faithful = true;
};

// The file's bytes as text. After the byte-order mark FF FE (FE FF) the rest is UTF-16
// little-endian (big-endian), converted to UTF-8 (unpaired surrogates become U+FFFD, a trailing
// odd byte is ignored). Anything else is kept byte for byte, whatever its encoding (keys and
// values the launcher reads are ASCII), after dropping a leading UTF-8 byte-order mark (it would
// otherwise hide the first section header and be written back).
SettingsText decode_settings_text(std::string_view bytes);

// An integer value: surrounding white space ignored, then an optional "+" or "-" and decimal
// digits only, within the signed 64-bit range. Anything else (empty, a lone sign, other
// characters, an overflow) gives `fallback`.
std::int64_t parse_ini_integer(std::string_view value, std::int64_t fallback);

struct IniLine {
  enum class Kind {
    kRaw,     // written back as `text`, untouched
    kHeader,  // "[" + section + "]"
    kEntry,   // key + " = " + value
  };
  Kind kind = Kind::kRaw;
  // The line as read (separator excluded), written back unchanged. Empty for a header or entry
  // the launcher added or set: it is written from its fields.
  std::string text;
  std::string section;  // kHeader: the name between the brackets; kEntry: its section's name
  std::string key;      // kEntry
  std::string value;    // kEntry
};

class IniDocument {
 public:
  // Splits at LF (a CR right before the LF belongs to the separator; no line follows a final
  // LF) and classifies each line. Entries before the first header belong to the empty section.
  static IniDocument parse(std::string_view text);

  // The value of the first entry, in file order, whose section and key equal these (ASCII case
  // ignored); none when there is no such entry.
  std::optional<std::string> find(std::string_view section, std::string_view key) const;

  // Sets a value: replaces the value of the entry `find` would see (its spelling and place
  // stay, the line is written as key + " = " + value); else inserts a new entry at the end of the
  // first header's section (right before the next header, or at the end of the file); else appends
  // an empty line, a header and the entry. New lines carry `section` and `key` as given.
  void set(std::string_view section, std::string_view key, std::string value);

  // The whole document, every line followed by CR LF: lines the launcher did not set as they
  // were read, headers as "[" + section + "]" and entries as key + " = " + value.
  std::string serialize() const;

  const std::vector<IniLine>& lines() const { return lines_; }

 private:
  std::vector<IniLine> lines_;
};

}  // namespace tl::game
