#pragma once
// A strict pull reader of JSON text for the update engine's large documents (a manifest or a
// hash cache of 100,000 entries): values are read straight into the caller's records, strings
// without escapes are handed out as views of the text, and nothing is built that the caller
// does not keep. It accepts exactly RFC 8259 JSON (UTF-8, no comments, no trailing commas).
//
// Every read consumes one value and returns false on a syntax error or when the value is of
// another kind than asked for; after a false the reader is unusable and the document is
// rejected as a whole.
//
// A key given twice in one object is accepted by default (the caller sees both members, the
// later read usually wins). A reader made with DuplicateKeys::kRejected fails instead, in the
// objects the caller reads and in the values it skips alike.
//
// Arrays and objects nested deeper than kMaxJsonDepth (base/json.hpp), in what the caller reads
// and in what it skips alike, fail the read like a syntax error.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/json.hpp"

namespace tl::update {

enum class DuplicateKeys { kAllowed, kRejected };

class JsonReader {
 public:
  // Fills `into` with up to `room` bytes and returns how many; 0 at the end. A source that
  // fails sets `failed` (the document is then rejected).
  using Source = std::function<std::size_t(char* into, std::size_t room, bool& failed)>;

  // Reads a text held in memory (it must outlive the reader).
  explicit JsonReader(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::kAllowed)
      : text_(text), done_(true), unique_keys_(duplicates == DuplicateKeys::kRejected) {}
  // Reads from `source` in pieces, keeping only the value being read in memory.
  explicit JsonReader(Source source) : source_(std::move(source)) {}

  bool read_string(std::string& out);
  // A view of the string: into the text, or into a buffer of the reader that the next string
  // read replaces.
  bool read_string_view(std::string_view& out);
  // A non-negative integer without fraction or exponent that fits the type.
  bool read_u64(std::uint64_t& out);
  bool read_u32(std::uint32_t& out);
  bool read_bool(bool& out);
  // True (and consumed) when the next value is null; false leaves other values in place.
  bool take_null();
  // Any value, checked and dropped.
  bool skip_value();
  // The first byte of the next value ('"', '{', '[', 't', '-', ...) without consuming it; '\0'
  // at the end of the text. For values that may be of more than one kind.
  char peek();

  // Reads an object: `on_member(key)` is called for each member and must consume its value
  // (return what the value read returned). The key view is valid until the next key is read.
  // Views handed out by any read are valid until the next read.
  template <class OnMember>
  bool read_object(OnMember&& on_member) {
    if (!open_container('{')) return false;
    if (close_container('}')) return true;
    if (unique_keys_) enter_object();
    while (true) {
      if (!read_key() || (unique_keys_ && !first_use(key_)) || !expect(':') ||
          !on_member(std::string_view(key_))) {
        return false;
      }
      if (close_container('}')) {
        if (unique_keys_) leave_object();
        return true;
      }
      if (!expect(',')) return false;
    }
  }

  // Reads an array: `on_element()` is called for each element and must consume it.
  template <class OnElement>
  bool read_array(OnElement&& on_element) {
    if (!open_container('[')) return false;
    if (close_container(']')) return true;
    while (true) {
      if (!on_element()) return false;
      if (close_container(']')) return true;
      if (!expect(',')) return false;
    }
  }

  // True when only white space is left.
  bool at_end();

  // For a text held in memory: the index of the first byte not read yet. Every byte before it
  // has been read for good (no view handed out before the last read points there).
  std::size_t offset() const { return pos_; }

 private:
  // True when the byte at index `i` of text_ is there, reading more from the source if needed.
  bool has(std::size_t i) { return i < text_.size() || fill(i); }
  bool fill(std::size_t i);
  // Skips white space. Between tokens is the only place where consumed bytes are dropped (so
  // no index is held across it).
  void skip_space();
  bool open(char c);   // consumes `c` (after white space) or fails
  bool close(char c);  // consumes `c` when it is next
  // open and close of an array or object the caller reads, counting the nesting.
  bool open_container(char c);
  bool close_container(char c);
  bool expect(char c) { return open(c); }
  bool read_key();  // into key_
  bool scan_string(std::string_view& out, std::string& buffer);
  bool skip_number();
  bool skip_literal(std::string_view word);
  // Duplicate keys (only with unique_keys_): one set of seen keys per open object.
  void enter_object();
  void leave_object() { --depth_; }
  bool first_use(std::string_view key);  // false when the open object had the key already

  Source source_;
  std::string window_;  // bytes read from the source and not yet dropped
  std::string_view text_;
  std::size_t pos_ = 0;
  bool done_ = false;    // no more bytes will come
  bool failed_ = false;  // the source failed
  std::string value_buffer_;
  std::string key_;
  bool unique_keys_ = false;
  std::vector<std::unordered_set<std::string>> seen_keys_;  // [depth_ - 1]: the innermost object
  std::size_t depth_ = 0;
  std::size_t nesting_ = 0;  // arrays and objects the caller is reading, the innermost included
};

}  // namespace tl::update
