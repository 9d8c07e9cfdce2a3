#pragma once
// Appending JSON text by hand, for the large files the update engine writes (the hash cache of
// 100,000 entries) where building a document tree first would cost more than the writing.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace tl::update {

// Appends `text` as a JSON string literal (quotes included). Control characters, quotes and
// backslashes are escaped; other bytes are copied (the texts come from parsed JSON, so they are
// valid UTF-8).
void append_json_string(std::string& out, std::string_view text);

inline void append_json_number(std::string& out, std::uint64_t value) {
  char text[24];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, static_cast<std::size_t>(end - text));
}

}  // namespace tl::update
