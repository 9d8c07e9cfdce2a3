/*
 * Handles text as raw bytes: white-space trimming and splitting, ASCII-only case folding, joining
 * and replacing, size formatting, and UTF-8 checking, repair and encoding. The trimming and
 * word-splitting functions rest on space_at, which measures one white-space character at the front
 * of a view. utf8_sequence plays the same part for validation and repair, which walk the text one
 * sequence at a time. No function keeps state between calls.
 */
#include "base/strings.hpp"

namespace tl {

namespace {

// Length of the white-space character at the start of `s`, 0 when there is none.
std::size_t space_at(std::string_view s) {
  // An empty view answers 0, which is what ends the loops in trim once the text is used up.
  if (s.empty()) return 0;
  auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // U+0085 and U+00A0, encoded as C2 85 and C2 A0.
  if (s.size() >= 2 && c == 0xC2) {
    auto d = static_cast<unsigned char>(s[1]);
    if (d == 0x85 || d == 0xA0) return 2;
  }
  if (s.size() >= 3 && c == 0xE1 && static_cast<unsigned char>(s[1]) == 0x9A &&
      static_cast<unsigned char>(s[2]) == 0x80) {
    return 3;  // U+1680
  }
  if (s.size() >= 3 && c == 0xE2) {
    auto d = static_cast<unsigned char>(s[1]);
    auto e = static_cast<unsigned char>(s[2]);
    // Last bytes 80 to 8A are U+2000 to U+200A; A8, A9 and AF are U+2028, U+2029 and U+202F.
    if (d == 0x80 && ((e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF)) return 3;
    if (d == 0x81 && e == 0x9F) return 3;  // U+205F
  }
  if (s.size() >= 3 && c == 0xE3 && static_cast<unsigned char>(s[1]) == 0x80 &&
      static_cast<unsigned char>(s[2]) == 0x80) {
    return 3;  // U+3000
  }
  return 0;
}

// Length of the white-space character that ends `s`, 0 when there is none.
std::size_t space_before_end(std::string_view s) {
  // The longest white-space character has 3 bytes, so three tails are enough. The match must fill
  // the tail: for text ending in E3 80 80, the tails "80" and "80 80" give 0 and the third gives
  // 3.
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    auto tail = s.substr(s.size() - n);
    if (space_at(tail) == n) return n;
  }
  return 0;
}

}  // namespace

// The result points into the caller's text and is valid only as long as that storage; trim_copy
// gives an owned string.
std::string_view trim(std::string_view text) {
  while (std::size_t n = space_at(text)) text.remove_prefix(n);
  while (std::size_t n = space_before_end(text)) text.remove_suffix(n);
  return text;
}

std::string trim_copy(std::string_view text) {
  return std::string(trim(text));
}

char ascii_lower(char c) {
  // Bytes of multi-byte characters lie outside A to Z and pass unchanged, so folding keeps both
  // the length and the UTF-8 validity of a text.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool istarts_with_ascii(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

bool iends_with_ascii(std::string_view text, std::string_view suffix) {
  // The size test comes first because the subtraction below would wrap around for a suffix longer
  // than the text. An empty suffix matches.
  return text.size() >= suffix.size() &&
         iequals_ascii(text.substr(text.size() - suffix.size()), suffix);
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  while (!text.empty()) {
    if (std::size_t n = space_at(text)) {
      if (!current.empty()) words.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // gathered.
      current.clear();
      text.remove_prefix(n);
    } else {
      // Stepping by single bytes cannot match inside a character: no white-space encoding starts
      // with a UTF-8 continuation byte.
      current += text[0];
      text.remove_prefix(1);
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// Unlike split_words, this keeps empty parts: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty part.
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t pos = text.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, pos - start));
    // After a trailing separator `start` equals the size; the next search finds nothing and the
    // last part is empty.
    start = pos + 1;
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // An empty pattern is found at every position, so the loop below would not end.
  if (from.empty()) return;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Continues behind the inserted text, so replacing "a" by "aa" does not match its own output.
    pos += to.size();
  }
}

std::string human_size(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  // Exact integer arithmetic, halves rounded up: 1280 B is "1.3 KB" on every platform.
  int unit = 0;
  std::uint64_t divisor = 1024;
  // Stops at TB, so larger sizes keep that unit with a growing number.
  while (unit < 3 && bytes / divisor >= 1024) {
    divisor *= 1024;
    ++unit;
  }
  std::uint64_t whole = bytes / divisor;
  std::uint64_t rest = bytes % divisor;
  // For 1280: whole 1, rest 256, (2560 + 512) / 1024 = 3, so 13 tenths. Rounding does not move to
  // the next unit: 1048575 gives "1024.0 KB".
  std::uint64_t tenths = whole * 10 + (rest * 10 + divisor / 2) / divisor;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[unit];
}

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, 0 when it is invalid.
std::size_t utf8_sequence(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // Reads the first byte unchecked, so `s` must not be empty; both callers loop only while text
  // remains.
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t len;
  std::uint32_t cp;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, and the continuation bytes below are
  // read only when they exist.
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Smallest code point allowed for each length, indexed by `len`. It rejects overlong forms: C0
  // AF decodes to 0x2F, below 0x80.
  static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    std::size_t n = utf8_sequence(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC takes this branch and becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string sanitize_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t n = utf8_sequence(text);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Drops a single byte, so a valid character right behind the bad one survives: E2 82
      // followed by "a" gives two U+FFFD and then "a".
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
  return out;
}

}  // namespace tl
