/*
 * Parses and prints JSON and turns type mismatches into readable errors. A linear depth scan runs
 * before the library's parser, so only text shallow enough for the recursive routines becomes a
 * value. The as_ functions check and convert one value; the json_ readers, generated by a macro at
 * the end, find a member with json_member and hand it to them. Failures travel back as errors
 * inside Result, and describe_json words the offending value for the type messages.
 */
#include "base/json.hpp"

#include <limits>

namespace tl {

namespace {

// Whether arrays and objects nest deeper than kMaxJsonDepth anywhere in `text`. Brackets inside
// strings do not count; for text that is valid JSON the count is exact.
bool nests_too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Counts before comparing: the 128th open bracket passes and the 129th ends the scan.
      if (++depth > kMaxJsonDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth test above keeps a stray closing bracket from wrapping the unsigned counter; the
      // parser rejects such text later.
      --depth;
    }
  }
  return false;
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
  if (nests_too_deep(text)) {
    return plain_error("JSON nested more than " + std::to_string(kMaxJsonDepth) + " levels deep");
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    // The parser's message ends with the token it stopped at ("; last read: '...'"), which may
    // be a secret of the file; the line and column before it say where the fault is.
    std::string message = e.what();
    if (auto cut = message.find("; last read:"); cut != std::string::npos) message.resize(cut);
    return plain_error(std::move(message));
  } catch (const std::exception& e) {
    // Must stay after the parse_error handler: parse_error derives from std::exception, and this
    // one passes the message on uncut.
    return plain_error(e.what());
  }
}

std::string dump_json(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string dump_json(const SortedJson& value, int indent) {
  return value.dump(indent, ' ', false, SortedJson::error_handler_t::replace);
}

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    // The parser stores 5 as unsigned and -5 as signed; messages call both an integer.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // dump_json rather than value.dump(), which would throw on invalid UTF-8 while an error is
      // being worded.
      return "string " + dump_json(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

namespace {

Error type_error(const Json& value, std::string_view expected, std::string_view what) {
  return plain_error("invalid type: " + describe_json(value) + ", expected " +
                     std::string(expected) + " for `" + std::string(what) + "`");
}

Error missing(std::string_view key) {
  return plain_error("missing field `" + std::string(key) + "`");
}

}  // namespace

// The pointer leads into `object` and holds only while that object lives unchanged: ordered_json
// keeps its members in a vector, so adding one can move the rest.
const Json* json_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Result<std::string> as_string(const Json& value, std::string_view what) {
  if (!value.is_string()) return type_error(value, "a string", what);
  return value.get<std::string>();
}

Result<bool> as_bool(const Json& value, std::string_view what) {
  if (!value.is_boolean()) return type_error(value, "a boolean", what);
  return value.get<bool>();
}

Result<std::uint64_t> as_u64(const Json& value, std::string_view what) {
  // The unsigned test has to come first, because is_number_integer is true for unsigned values
  // too, and one above the signed maximum would read as negative.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    // Reached for a number stored as signed, such as one built in C++ from an int: 5 is accepted,
    // -1 is refused as a bad value, not a bad type.
    if (v >= 0) return static_cast<std::uint64_t>(v);
    return plain_error("invalid value: integer `" + value.dump() +
                       "`, expected an unsigned integer for `" + std::string(what) + "`");
  }
  return type_error(value, "an unsigned integer", what);
}

Result<std::uint32_t> as_u32(const Json& value, std::string_view what) {
  auto v = as_u64(value, what);
  if (!v) return v.take_error();
  // 4294967295 passes and 4294967296 is refused. A float such as 5.0 has already failed in as_u64.
  if (*v > std::numeric_limits<std::uint32_t>::max()) {
    return plain_error("invalid value: integer `" + value.dump() + "`, expected u32 for `" +
                       std::string(what) + "`");
  }
  return static_cast<std::uint32_t>(*v);
}

Result<std::int64_t> as_i64(const Json& value, std::string_view what) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    // The comparison is made in unsigned arithmetic, before the cast: 9223372036854775807 fits,
    // one more is refused.
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(v);
    }
    return plain_error("invalid value: integer `" + value.dump() + "`, expected i64 for `" +
                       std::string(what) + "`");
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return type_error(value, "an integer", what);
}

Result<std::vector<std::string>> as_strings(const Json& value, std::string_view what) {
  if (!value.is_array()) return type_error(value, "a sequence of strings", what);
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto s = as_string(item, what);
    // One wrong item fails the whole list, and the message carries the list's name without the
    // item's position. An empty array gives an empty list.
    if (!s) return s.take_error();
    out.push_back(std::move(*s));
  }
  return out;
}

// The key doubles as the name in messages. A member that is present but null is not missing: it
// reaches the converter and gives "invalid type: null". A value that is no object reports the
// field as missing.
#define TL_JSON_MEMBER_READER(name, type, conv)                 \
  Result<type> name(const Json& object, std::string_view key) { \
    const Json* v = json_member(object, key);                   \
    if (v == nullptr) return missing(key);                      \
    return conv(*v, key);                                       \
  }

TL_JSON_MEMBER_READER(json_string, std::string, as_string)
TL_JSON_MEMBER_READER(json_bool, bool, as_bool)
TL_JSON_MEMBER_READER(json_u32, std::uint32_t, as_u32)
TL_JSON_MEMBER_READER(json_strings, std::vector<std::string>, as_strings)

#undef TL_JSON_MEMBER_READER

}  // namespace tl
