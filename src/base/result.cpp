/*
 * Flattens an Error into one string, which the stream operator also writes.
 */
#include "base/result.hpp"

#include <ostream>

namespace tl {

std::string Error::wire() const {
  if (!keyed_) return head_;
  std::string out = head_;
  for (const std::string& arg : args_) {
    out += '|';
    for (char c : arg) {
      if (c == '|') {
        // The UTF-8 bytes of "¦": "a|b" leaves as "a¦b".
        out += "\xC2\xA6";
      } else {
        out += c;
      }
    }
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
  return out << error.wire();
}

}  // namespace tl
