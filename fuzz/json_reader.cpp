// The streaming JSON reader against nlohmann's parser: both accept the same documents (within
// the nesting limit), read the same values from them, and the reader gives the same answer
// whether the text is in memory or arrives in pieces of any size.

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/json.hpp"
#include "fuzz_support.hpp"
#include "update/json_reader.hpp"

namespace {

using tl::Json;
using tl::update::DuplicateKeys;
using tl::update::JsonReader;

// Reads one value as a tree. Numbers: an unsigned integer that nlohmann also read as one (the
// `shape` of the same place) is read with read_u64; every other number is skipped and stands as
// the string "#number" on both sides. Without a shape every number is skipped. A shape is only
// exact for a document without repeated keys (nlohmann keeps the last value of a key).
bool read_tree(JsonReader& r, Json& out, const Json* shape) {
  char next = r.peek();
  if (next == '{') {
    out = Json::object();
    return r.read_object([&](std::string_view key) {
      std::string name(key);
      const Json* inner = nullptr;
      if (shape != nullptr && shape->is_object()) {
        auto it = shape->find(name);
        if (it != shape->end()) inner = &*it;
      }
      Json value;
      if (!read_tree(r, value, inner)) return false;
      out[name] = std::move(value);  // a repeated key: the later value wins, as in nlohmann
      return true;
    });
  }
  if (next == '[') {
    out = Json::array();
    return r.read_array([&] {
      const Json* inner = nullptr;
      if (shape != nullptr && shape->is_array() && out.size() < shape->size()) {
        inner = &(*shape)[out.size()];
      }
      Json value;
      if (!read_tree(r, value, inner)) return false;
      out.push_back(std::move(value));
      return true;
    });
  }
  if (next == '"') {
    std::string s;
    if (!r.read_string(s)) return false;
    out = std::move(s);
    return true;
  }
  if (next == 't' || next == 'f') {
    bool b = false;
    if (!r.read_bool(b)) return false;
    out = b;
    return true;
  }
  if (next == 'n') {
    out = nullptr;
    return r.take_null();
  }
  if (shape != nullptr && shape->is_number_unsigned()) {
    std::uint64_t n = 0;
    if (!r.read_u64(n)) return false;
    out = n;
    return true;
  }
  out = "#number";
  return r.skip_value();
}

// nlohmann's tree with every number that read_tree skips replaced the same way (all of them, or
// all but the unsigned integers).
Json comparable(const Json& value, bool keep_unsigned) {
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, inner] : value.items()) out[key] = comparable(inner, keep_unsigned);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& inner : value) out.push_back(comparable(inner, keep_unsigned));
    return out;
  }
  if (value.is_number() && !(keep_unsigned && value.is_number_unsigned())) return "#number";
  return value;
}

struct Outcome {
  bool accepted = false;
  Json tree;
};

Outcome read_whole(JsonReader& reader, const Json* shape) {
  Outcome out;
  out.accepted = read_tree(reader, out.tree, shape) && reader.at_end();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tl::fuzz::check;
  if (size == 0) return 0;
  // The first byte chooses the piece size of the streamed reading; the rest is the document.
  const std::size_t piece = 1 + data[0] % 7;
  std::string_view text = tl::fuzz::as_text(data + 1, size - 1);

  auto parsed = tl::parse_json(text);

  JsonReader in_memory(text);
  Outcome memory = read_whole(in_memory, nullptr);

  std::size_t offset = 0;
  JsonReader streamed([&](char* into, std::size_t room, bool&) {
    std::size_t n = std::min({room, piece, text.size() - offset});
    std::copy_n(text.data() + offset, n, into);
    offset += n;
    return n;
  });
  Outcome stream = read_whole(streamed, nullptr);
  check(memory.accepted == stream.accepted, "streamed and in-memory reading agree on acceptance");
  if (memory.accepted) check(memory.tree == stream.tree, "streamed reading gives the same values");

  // nlohmann refuses nothing the reader accepts, and accepts nothing the reader refuses (the
  // same nesting limit applies to both through parse_json). nlohmann alone reads a zero byte as
  // the end of the text, and refuses a number beyond the range of a double (which JSON allows),
  // so only texts without either must be judged alike.
  bool overflow = !parsed && parsed.error().wire().find("number overflow") != std::string::npos;
  if (text.find('\0') == std::string_view::npos && !overflow) {
    check(memory.accepted == parsed.ok(), "the reader and nlohmann accept the same documents");
  }
  if (!memory.accepted || !parsed) return 0;
  check(memory.tree == comparable(*parsed, false), "the reader and nlohmann read the same values");

  // Without repeated keys nlohmann's tree is an exact guide: its unsigned integers are read with
  // read_u64 and agree.
  JsonReader strict(text, DuplicateKeys::kRejected);
  Outcome unique = read_whole(strict, nullptr);
  if (unique.accepted) {
    check(unique.tree == memory.tree, "a document without repeated keys reads the same either way");
    JsonReader guided(text, DuplicateKeys::kRejected);
    Outcome numbers = read_whole(guided, &*parsed);
    check(numbers.accepted, "every unsigned integer nlohmann reads is read by read_u64");
    check(numbers.tree == comparable(*parsed, true), "read_u64 gives nlohmann's values");
  }
  return 0;
}
