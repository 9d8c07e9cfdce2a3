/*
 * Joins the host name and the system label, repairs the UTF-8 of the result once, then copies it
 * code point by code point, dropping control characters and stopping at 80 kept ones. The copy
 * relies on the repair having run first, since the size of each step is read from the lead byte
 * alone.
 */
#include "net/auth_device_label.hpp"

#include "base/strings.hpp"
#include "platform/system.hpp"

namespace tl::net {

namespace {

constexpr std::size_t kMaxLabelChars = 80;

// The length of the UTF-8 sequence that begins with `lead` (text already valid UTF-8).
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

bool is_control(std::string_view ch) {
  auto first = static_cast<unsigned char>(ch[0]);
  if (ch.size() == 1) return first < 0x20 || first == 0x7F;
  // U+0080..U+009F are C2 80..C2 9F.
  return ch.size() == 2 && first == 0xC2 && static_cast<unsigned char>(ch[1]) <= 0x9F;
}

}  // namespace

std::string device_label(std::string_view host, std::string_view os) {
  std::string name = trim_copy(host);
  // A host of blanks with `os` "Linux" gives "Linux · Linux".
  if (name.empty()) name = std::string(os);
  std::string text = sanitize_utf8(name + " \xC2\xB7 " + std::string(os));
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size() && chars < kMaxLabelChars;) {
    std::size_t n = sequence_length(static_cast<unsigned char>(text[i]));
    std::string_view ch = std::string_view(text).substr(i, n);
    i += n;
    if (is_control(ch)) continue;
    out += ch;
    ++chars;
  }
  return out;
}

std::string device_label() {
  return device_label(platform::host_name(), platform::os_label());
}

}  // namespace tl::net
