#pragma once
// JSON values of the launcher. `Json` keeps member order as inserted (results, events and files
// whose member order is fixed); `SortedJson` orders members by bytes (the configuration file).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tl {

using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

// The deepest nesting of arrays and objects the launcher reads. Anything it reads from outside
// (requests, configuration, accounts, server answers) is far shallower; a value nested deeper
// would only cost stack in every routine that walks it recursively (copying, printing, freeing).
inline constexpr std::size_t kMaxJsonDepth = 128;

// Parses text; a syntax error gives the parser's message as plain text, which names the line and
// column but never quotes the text itself (a file may hold secrets); nesting deeper than
// kMaxJsonDepth gives a message that says so. Never throws.
Result<Json> parse_json(std::string_view text);

// Serialises with `indent` spaces (-1: compact). Invalid UTF-8 in strings is replaced, never
// thrown.
std::string dump_json(const Json& value, int indent = -1);
std::string dump_json(const SortedJson& value, int indent = -1);

// Describes a JSON value's type the way the argument reader reports it: "a string",
// "an integer `5`", "null", ...
std::string describe_json(const Json& value);

// Strict readers used for command arguments and files whose members must have the right type.
// Each returns a plain error message naming the member, never throws.
//   missing member:  "missing field `path`"
//   wrong type:      "invalid type: integer `5`, expected a string for `path`"
Result<std::string> json_string(const Json& object, std::string_view key);
Result<bool> json_bool(const Json& object, std::string_view key);
Result<std::uint32_t> json_u32(const Json& object, std::string_view key);
Result<std::vector<std::string>> json_strings(const Json& object, std::string_view key);

// Value checks shared by the readers above, for a member value already in hand. `what` names the
// member in the message.
Result<std::string> as_string(const Json& value, std::string_view what);
Result<bool> as_bool(const Json& value, std::string_view what);
Result<std::uint64_t> as_u64(const Json& value, std::string_view what);
Result<std::uint32_t> as_u32(const Json& value, std::string_view what);
// A signed 64-bit integer: "invalid type: ..., expected an integer" / "..., expected i64".
Result<std::int64_t> as_i64(const Json& value, std::string_view what);
Result<std::vector<std::string>> as_strings(const Json& value, std::string_view what);

// The member `key` of an object, or nullptr when absent (or when `object` is not an object).
const Json* json_member(const Json& object, std::string_view key);

}  // namespace tl
