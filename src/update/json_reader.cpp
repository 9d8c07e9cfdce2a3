/*
 * Pulls JSON tokens one at a time from `text_`, which is either the caller's whole text or a view
 * of `window_`, refilled from the source when `has` is asked for a byte beyond its end. A
 * successful read skips white space and leaves `pos_` just after what it took. Strings go through
 * one scanner, which decodes into a shared buffer only once it meets an escape. Ignored values are
 * walked with a stack of their own, under the same depth and duplicate-key rules.
 */
#include "update/json_reader.hpp"

#include <limits>
#include <vector>

#include "base/strings.hpp"

namespace tl::update {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::size_t kPiece = 256 * 1024;  // bytes read from a source at a time

}  // namespace

// Appends pieces until index `i` exists or the source gives 0 bytes. The window grows by a full
// piece and is then cut back to what arrived; `text_` must be set again each time, because
// resizing may move the bytes.
bool JsonReader::fill(std::size_t i) {
  while (i >= text_.size() && !done_) {
    std::size_t have = window_.size();
    window_.resize(have + kPiece);
    std::size_t got = source_(window_.data() + have, kPiece, failed_);
    window_.resize(have + got);
    if (got == 0) done_ = true;
    text_ = window_;
  }
  return i < text_.size() && !failed_;
}

void JsonReader::skip_space() {
  // Waiting for a whole consumed piece moves the remaining bytes about once per 256 KiB instead of
  // once per token. A text in memory has no source, so there `pos_` stays an index into the
  // caller's text.
  if (source_ && pos_ >= kPiece) {
    window_.erase(0, pos_);
    text_ = window_;
    pos_ = 0;
  }
  while (has(pos_) && is_space(text_[pos_])) ++pos_;
}

bool JsonReader::open(char c) {
  skip_space();
  if (!has(pos_) || text_[pos_] != c) return false;
  ++pos_;
  return true;
}

bool JsonReader::close(char c) {
  skip_space();
  if (has(pos_) && text_[pos_] == c) {
    ++pos_;
    return true;
  }
  return false;
}

bool JsonReader::open_container(char c) {
  if (!open(c)) return false;
  return ++nesting_ <= kMaxJsonDepth;
}

bool JsonReader::close_container(char c) {
  if (!close(c)) return false;
  --nesting_;
  return true;
}

bool JsonReader::at_end() {
  skip_space();
  // A failed source also makes `has` false; without the second test a document cut off by the
  // failure would pass as complete.
  return !has(pos_) && !failed_;
}

// Reads the string starting at the current position (white space skipped). Without escapes the
// result is a view of the text; with escapes it is decoded into `buffer`.
bool JsonReader::scan_string(std::string_view& out, std::string& buffer) {
  if (!open('"')) return false;
  const std::size_t start = pos_;
  bool high = false;  // a byte above 0x7F: the span must be checked as UTF-8
  while (has(pos_)) {
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      out = text_.substr(start, pos_ - start);
      ++pos_;
      return !high || is_valid_utf8(out);
    }
    if (c == '\\') break;
    if (c < 0x20) return false;
    high |= c >= 0x80;
    ++pos_;
  }
  if (!has(pos_)) return false;

  // Escapes: decode from the start of the string.
  buffer.assign(text_.substr(start, pos_ - start));
  // Bytes from `plain_from` to the next escape or the closing quote are copied as one run; each
  // escape flushes the run and starts a new one behind itself.
  std::size_t plain_from = pos_;
  while (has(pos_)) {
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      buffer.append(text_.substr(plain_from, pos_ - plain_from));
      ++pos_;
      out = buffer;
      return !high || is_valid_utf8(buffer);
    }
    if (c < 0x20) return false;
    if (c != '\\') {
      high |= c >= 0x80;
      ++pos_;
      continue;
    }
    buffer.append(text_.substr(plain_from, pos_ - plain_from));
    if (!has(++pos_)) return false;
    char e = text_[pos_++];
    switch (e) {
      case '"':
        buffer += '"';
        break;
      case '\\':
        buffer += '\\';
        break;
      case '/':
        buffer += '/';
        break;
      case 'b':
        buffer += '\b';
        break;
      case 'f':
        buffer += '\f';
        break;
      case 'n':
        buffer += '\n';
        break;
      case 'r':
        buffer += '\r';
        break;
      case 't':
        buffer += '\t';
        break;
      case 'u': {
        auto read4 = [this](std::uint32_t& v) {
          if (!has(pos_ + 3)) return false;
          v = 0;
          for (int i = 0; i < 4; ++i) {
            int d = hex_digit(text_[pos_ + static_cast<std::size_t>(i)]);
            if (d < 0) return false;
            v = v * 16 + static_cast<std::uint32_t>(d);
          }
          pos_ += 4;
          return true;
        };
        std::uint32_t cp = 0;
        if (!read4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a lone low surrogate
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          std::uint32_t low = 0;
          if (!has(pos_ + 1) || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') return false;
          pos_ += 2;
          if (!read4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(buffer, cp);
        break;
      }
      default:
        return false;
    }
    plain_from = pos_;
  }
  return false;
}

bool JsonReader::read_key() {
  std::string_view key;
  if (!scan_string(key, value_buffer_)) return false;
  key_.assign(key);  // the window may move before the caller looks at the key
  return true;
}

bool JsonReader::read_string_view(std::string_view& out) {
  return scan_string(out, value_buffer_);
}

bool JsonReader::read_string(std::string& out) {
  std::string_view view;
  if (!scan_string(view, value_buffer_)) return false;
  out.assign(view);
  return true;
}

bool JsonReader::read_u64(std::uint64_t& out) {
  skip_space();
  std::size_t start = pos_;
  std::uint64_t v = 0;
  while (has(pos_) && is_digit(text_[pos_])) {
    auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
    // Tested before multiplying, so `v` cannot wrap: after 1844674407370955161 a digit 5 gives the
    // largest 64-bit value and passes, while for a 6 the bound drops to 1844674407370955160 and
    // the number is refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
    ++pos_;
  }
  std::size_t digits = pos_ - start;
  // Refuses an empty run, which is also what a minus sign leaves, and leading zeros: 0 passes, 07
  // does not.
  if (digits == 0 || (digits > 1 && text_[start] == '0')) return false;
  if (has(pos_) && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) {
    return false;  // a number with a fraction or an exponent is no integer
  }
  out = v;
  return true;
}

bool JsonReader::read_u32(std::uint32_t& out) {
  std::uint64_t v = 0;
  if (!read_u64(v) || v > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool JsonReader::skip_literal(std::string_view word) {
  skip_space();
  // Asking for the word's last byte brings in the whole word. On a mismatch `pos_` stays at the
  // value, so `read_bool` can try its other word and `take_null` leaves the value unread.
  if (!has(pos_ + word.size() - 1) || text_.substr(pos_, word.size()) != word) return false;
  pos_ += word.size();
  return true;
}

bool JsonReader::read_bool(bool& out) {
  skip_space();
  if (skip_literal("true")) {
    out = true;
    return true;
  }
  if (skip_literal("false")) {
    out = false;
    return true;
  }
  return false;
}

char JsonReader::peek() {
  skip_space();
  return has(pos_) ? text_[pos_] : '\0';
}

void JsonReader::enter_object() {
  // Sets outlive their objects and are cleared for the next one at the same depth, so a list of
  // many objects reuses one set.
  if (seen_keys_.size() <= depth_) seen_keys_.emplace_back();
  seen_keys_[depth_++].clear();
}

bool JsonReader::first_use(std::string_view key) {
  return seen_keys_[depth_ - 1].emplace(key).second;
}

bool JsonReader::take_null() {
  return skip_literal("null");
}

bool JsonReader::skip_number() {
  skip_space();
  auto digit_at = [this](std::size_t i) { return has(i) && is_digit(text_[i]); };
  if (has(pos_) && text_[pos_] == '-') ++pos_;
  if (!digit_at(pos_)) return false;
  // A zero ends the integer part: in 01 the 1 stays unread and fails where a comma, a closing
  // bracket or the end is expected.
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    while (digit_at(pos_)) ++pos_;
  }
  if (has(pos_) && text_[pos_] == '.') {
    ++pos_;
    if (!digit_at(pos_)) return false;
    while (digit_at(pos_)) ++pos_;
  }
  if (has(pos_) && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (has(pos_) && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!digit_at(pos_)) return false;
    while (digit_at(pos_)) ++pos_;
  }
  return true;
}

// Iterative, so that deep nesting in an ignored member cannot exhaust the stack.
bool JsonReader::skip_value() {
  std::vector<char> open_stack;  // '{' or '['
  bool expect_value = true;
  while (true) {
    skip_space();
    if (!has(pos_)) return false;
    if (expect_value) {
      char c = text_[pos_];
      std::string_view ignored;
      if (c == '{' || c == '[') {
        ++pos_;
        open_stack.push_back(c);
        // The caller's open containers count too, so skipping a value cannot reach deeper than
        // reading it could.
        if (nesting_ + open_stack.size() > kMaxJsonDepth) return false;
        skip_space();
        // An empty container is closed before `enter_object` is reached, so it must not call
        // `leave_object` either.
        if (has(pos_) && text_[pos_] == (c == '{' ? '}' : ']')) {
          ++pos_;
          open_stack.pop_back();
          expect_value = false;
        } else if (c == '{') {
          if (unique_keys_) enter_object();
          // The key is looked up before `expect`, whose white space skip may move the window that
          // `ignored` points into.
          if (!scan_string(ignored, value_buffer_) || (unique_keys_ && !first_use(ignored)) ||
              !expect(':')) {
            return false;
          }
        }
        if (open_stack.empty() && !expect_value) return true;
        continue;
      }
      bool ok = c == '"'   ? scan_string(ignored, value_buffer_)
                : c == 't' ? skip_literal("true")
                : c == 'f' ? skip_literal("false")
                : c == 'n' ? skip_literal("null")
                           : skip_number();
      if (!ok) return false;
      expect_value = false;
      if (open_stack.empty()) return true;
      continue;
    }
    // After a value inside a container: a comma or the container's end.
    char c = text_[pos_++];
    // The stack is not empty here: wherever a finished value leaves it empty, the function has
    // returned.
    char top = open_stack.back();
    if (c == ',') {
      if (top == '{') {
        std::string_view ignored;
        if (!scan_string(ignored, value_buffer_) || (unique_keys_ && !first_use(ignored)) ||
            !expect(':')) {
          return false;
        }
      }
      // A comma obliges a value to follow: in [1,] the closing bracket then goes to `skip_number`,
      // which refuses it.
      expect_value = true;
    } else if (c == (top == '{' ? '}' : ']')) {
      if (top == '{' && unique_keys_) leave_object();
      open_stack.pop_back();
      if (open_stack.empty()) return true;
    } else {
      return false;
    }
  }
}

}  // namespace tl::update
