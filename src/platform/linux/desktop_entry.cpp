/*
 * Turns an Entry into the text of a desktop entry, and reads or replaces single keys in existing
 * text. On the way out entry_text has exec_command quote the arguments, then passes the result
 * through escape_value; reading goes from entry_value through unescape_value to split_exec.
 * entry_value and with_entry_value handle raw values, so escaping is left to their caller, and
 * both find lines with the same helpers.
 */
#include "platform/linux/desktop_entry.hpp"

#include "base/version.hpp"

namespace tl::platform::desktop {

namespace {

constexpr std::string_view kReserved = " \t\n\r\"'\\><~|&;$*?#()`";
constexpr std::string_view kGroup = "[Desktop Entry]";

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string double_percent(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// Pairs are taken from the left: "%%%" gives "%%", while the single "%" of "%f" stays.
std::string undouble_percent(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return out;
}

// Splits into lines without their line breaks.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final line break starts no further line: "a\n" gives one line, "a\n\nb" gives three, the
  // middle one empty.
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, nl));
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string_view strip(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The key of a "key=value" line (blanks around it ignored), or empty.
std::string_view key_of(std::string_view line) {
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  // A localized key keeps its suffix: "Name[de]=x" yields "Name[de]", so it never matches a search
  // for "Name".
  return strip(line.substr(0, eq));
}

std::string_view value_of(std::string_view line) {
  // Only the first "=" separates, so "Exec=env A=1" gives "env A=1". A line without "=" would come
  // back whole (npos + 1 is 0); callers match key_of first.
  std::string_view v = line.substr(line.find('=') + 1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
  return v;
}

bool is_group_header(std::string_view line) {
  std::string_view s = strip(line);
  return !s.empty() && s.front() == '[';
}

}  // namespace

std::string escape_value(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        // value_of drops blanks after the "=", so a plain leading one would be lost; later ones
        // survive as they are.
        out += i == 0 ? "\\s" : " ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string unescape_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    char next = value[++i];
    switch (next) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:  // not an escape of the format: kept as written
        out += '\\';
        out += next;
    }
  }
  return out;
}

// An empty argument still becomes a pair of quotes, otherwise split_exec would lose it. Line
// breaks and tabs stay raw inside the quotes until escape_value encodes them.
std::string quote_exec_arg(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(kReserved) == std::string_view::npos) {
    return double_percent(arg);
  }
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return double_percent(quoted);
}

std::string exec_command(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& arg : argv) {
    if (!out.empty()) out += ' ';
    out += quote_exec_arg(arg);
  }
  return out;
}

std::optional<std::vector<std::string>> split_exec(std::string_view command) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (true) {
    while (i < command.size() && is_blank(command[i])) ++i;
    if (i == command.size()) break;
    std::string arg;
    // Quotes may open in the middle of an argument: a"b c"d is the single argument "ab cd".
    // Outside quotes a backslash is an ordinary character.
    while (i < command.size() && !is_blank(command[i])) {
      if (command[i] != '"') {
        arg += command[i++];
        continue;
      }
      ++i;  // opening quote
      bool closed = false;
      while (i < command.size()) {
        char c = command[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < command.size() &&
            std::string_view("\"`$\\").find(command[i]) != std::string_view::npos) {
          c = command[i++];
        }
        arg += c;
      }
      if (!closed) return std::nullopt;
    }
    args.push_back(undouble_percent(arg));
  }
  return args;
}

bool writable_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return false;
      ++i;
      continue;
    }
    // Bytes 0x80 to 0xc1 cannot start a character: they are continuation bytes, or leads that
    // would encode ASCII in two bytes.
    std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
    if (len == 0 || c > 0xf4 || i + len > text.size()) return false;
    // The mask keeps the lead byte's payload bits: for 0xc3 0xa9, 0xc3 & 0x1f is 3, and the loop
    // makes it 0xe9.
    unsigned cp = c & (0x7f >> len);
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Rejects characters encoded longer than needed, values past the Unicode range and surrogates.
    // Two-byte forms need no length test, as 0xc2 already starts at 0x80.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff)) {
      return false;
    }
    i += len;
  }
  return true;
}

std::string entry_text(const Entry& entry) {
  std::string text(kGroup);
  text += "\nType=Application\nVersion=1.0\n";
  text += "Name=" + escape_value(entry.name) + "\n";
  // Quoting must come before escaping. The argument a\b c is quoted as "a\\b c", and escaping
  // doubles both backslashes again, leaving four in the file.
  text += "Exec=" + escape_value(exec_command(entry.exec)) + "\n";
  if (!entry.path.empty()) text += "Path=" + escape_value(entry.path) + "\n";
  text += "Icon=" + escape_value(entry.icon) + "\n";
  // The window's class: desktops group the running window with this entry.
  text += "StartupWMClass=" + std::string(kAppId) + "\n";
  text += "Terminal=false\nCategories=Game;\n";
  return text;
}

std::optional<std::string> entry_value(std::string_view text, std::string_view key) {
  bool in_group = false;
  for (std::string_view line : lines_of(text)) {
    if (is_group_header(line)) {
      in_group = strip(line) == kGroup;
      continue;
    }
    if (in_group && key_of(line) == key) return std::string(value_of(line));
  }
  return std::nullopt;
}

std::string with_entry_value(std::string_view text, std::string_view key, std::string_view value) {
  std::string new_line = std::string(key) + "=" + std::string(value);
  std::string out;
  bool in_group = false;
  bool done = false;
  for (std::string_view line : lines_of(text)) {
    if (is_group_header(line)) {
      in_group = strip(line) == kGroup;
      out += line;
      out += '\n';
      // The whole text is searched first, so a key that stands further down is replaced in place
      // below instead of being added twice.
      if (in_group && !done && entry_value(text, key) == std::nullopt) {
        out += new_line + "\n";
        done = true;
      }
      continue;
    }
    if (in_group && key_of(line) == key) {
      if (!done) out += new_line + "\n";
      done = true;  // a repeated key is dropped
      continue;
    }
    // Other lines keep their bytes, a carriage return included; a last line without a line break
    // gains one.
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace tl::platform::desktop
