#include "game/game_settings_ini.hpp"

#include <limits>

#include "base/strings.hpp"

namespace tl::game {

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

// UTF-16 in the byte order given, as UTF-8. Unpaired surrogates become U+FFFD and a trailing odd
// byte is ignored; either makes the text unfaithful (it could not be written back as it was).
std::string decode_utf16(std::string_view bytes, bool big_endian, bool& faithful) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t units = bytes.size() / 2;
  if (bytes.size() % 2 != 0) faithful = false;
  auto unit = [&bytes, big_endian](std::size_t i) -> std::uint32_t {
    auto first = static_cast<unsigned char>(bytes[2 * i]);
    auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    return big_endian ? (static_cast<std::uint32_t>(first) << 8) | second
                      : first | (static_cast<std::uint32_t>(second) << 8);
  };
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
        std::uint32_t low = unit(++i);
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
      } else {
        append_utf8(out, kReplacement);
        faithful = false;
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);
      faithful = false;
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

bool is_header(std::string_view trimmed) {
  return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

IniLine classify(std::string_view line, const std::string& section) {
  std::string_view t = trim(line);
  IniLine out;
  out.text = std::string(line);
  if (is_header(t)) {
    out.kind = IniLine::Kind::kHeader;
    out.section = std::string(t.substr(1, t.size() - 2));
    return out;
  }
  auto eq = t.find('=');
  if (eq != std::string_view::npos && t.front() != '#' && t.front() != ';') {
    out.kind = IniLine::Kind::kEntry;
    out.section = section;
    out.key = std::string(trim(t.substr(0, eq)));
    out.value = std::string(trim(t.substr(eq + 1)));
    return out;
  }
  return out;
}

}  // namespace

SettingsText decode_settings_text(std::string_view bytes) {
  SettingsText out;
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    out.text = decode_utf16(bytes.substr(2), false, out.faithful);
    return out;
  }
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    out.text = decode_utf16(bytes.substr(2), true, out.faithful);
    return out;
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  // Any other text is kept byte for byte (a code-page comment stays what it was). A zero byte
  // means UTF-16 without a mark, or no text at all: lines written into it would garble it. Text
  // beginning with a UTF-16 mark (after a UTF-8 one) would be read as UTF-16 once written back.
  out.text = std::string(bytes);
  out.faithful = bytes.find('\0') == std::string_view::npos && !bytes.starts_with("\xFF\xFE") &&
                 !bytes.starts_with("\xFE\xFF");
  return out;
}

std::int64_t parse_ini_integer(std::string_view value, std::int64_t fallback) {
  std::string_view t = trim(value);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return fallback;
  // Accumulated as a negative number, whose range reaches the minimum of int64.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t acc = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return fallback;
    int digit = c - '0';
    if (acc < (kMin + digit) / 10) return fallback;
    acc = acc * 10 - digit;
  }
  if (negative) return acc;
  if (acc == kMin) return fallback;
  return -acc;
}

IniDocument IniDocument::parse(std::string_view text) {
  IniDocument doc;
  std::string section;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? lf : lf - start);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    IniLine parsed = classify(line, section);
    if (parsed.kind == IniLine::Kind::kHeader) section = parsed.section;
    doc.lines_.push_back(std::move(parsed));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return doc;
}

std::optional<std::string> IniDocument::find(std::string_view section, std::string_view key) const {
  for (const IniLine& line : lines_) {
    if (line.kind == IniLine::Kind::kEntry && iequals_ascii(line.section, section) &&
        iequals_ascii(line.key, key)) {
      return line.value;
    }
  }
  return std::nullopt;
}

void IniDocument::set(std::string_view section, std::string_view key, std::string value) {
  for (IniLine& line : lines_) {
    if (line.kind == IniLine::Kind::kEntry && iequals_ascii(line.section, section) &&
        iequals_ascii(line.key, key)) {
      line.value = std::move(value);
      line.text.clear();  // written from its fields from now on
      return;
    }
  }
  IniLine entry;
  entry.kind = IniLine::Kind::kEntry;
  entry.section = std::string(section);
  entry.key = std::string(key);
  entry.value = std::move(value);

  auto is_header_line = [](const IniLine& l) { return l.kind == IniLine::Kind::kHeader; };
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (!is_header_line(lines_[i]) || !iequals_ascii(lines_[i].section, section)) continue;
    // The end of this section: the next header, or the end of the file.
    std::size_t end = i + 1;
    while (end < lines_.size() && !is_header_line(lines_[end])) ++end;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(end), std::move(entry));
    return;
  }
  IniLine header;
  header.kind = IniLine::Kind::kHeader;
  header.section = std::string(section);
  lines_.push_back(IniLine{});
  lines_.push_back(std::move(header));
  lines_.push_back(std::move(entry));
}

std::string IniDocument::serialize() const {
  std::string out;
  for (const IniLine& line : lines_) {
    if (line.kind == IniLine::Kind::kRaw || !line.text.empty()) {
      out += line.text;  // a line the launcher did not set, byte for byte
      out += "\r\n";
      continue;
    }
    switch (line.kind) {
      case IniLine::Kind::kRaw:
        break;
      case IniLine::Kind::kHeader:
        out += "[" + line.section + "]";
        break;
      case IniLine::Kind::kEntry:
        out += line.key + " = " + line.value;
        break;
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace tl::game
