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

// Decodes the file's bytes into UTF-8 text. After the byte-order mark FF FE the rest is UTF-16
// little-endian (unpaired surrogates become U+FFFD, a trailing odd byte is ignored); anything
// else is UTF-8 with invalid sequences replaced by U+FFFD and a leading UTF-8 byte-order mark
// dropped (it would otherwise hide the first section header and be written back).
std::string decode_settings_text(std::string_view bytes);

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
  std::string text;     // kRaw: the line as read (separator excluded)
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
  // stay); else inserts a new entry at the end of the first header's section (right before the
  // next header, or at the end of the file); else appends an empty line, a header and the
  // entry. New lines carry `section` and `key` as given.
  void set(std::string_view section, std::string_view key, std::string value);

  // The whole document, every line followed by CR LF.
  std::string serialize() const;

  const std::vector<IniLine>& lines() const { return lines_; }

 private:
  std::vector<IniLine> lines_;
};

}  // namespace tl::game
