#pragma once
// Small text helpers shared by every subsystem. ASCII-only case rules are deliberate: paths and
// keys are compared "without regard to ASCII letter case" throughout.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

// White space as JSON and the Unicode White_Space property see it (ASCII and the common
// multi-byte spaces such as U+00A0, U+2000..U+200A, U+3000).
std::string_view trim(std::string_view text);
std::string trim_copy(std::string_view text);

char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);
bool istarts_with_ascii(std::string_view text, std::string_view prefix);
bool iends_with_ascii(std::string_view text, std::string_view suffix);

// Splits at runs of Unicode white space, dropping empty words.
std::vector<std::string> split_words(std::string_view text);
std::vector<std::string> split(std::string_view text, char sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
void replace_all(std::string& text, std::string_view from, std::string_view to);

// Bytes as "B" below 1024, else one decimal in KB, MB, GB or TB by steps of 1024 ("860.0 MB").
std::string human_size(std::uint64_t bytes);

bool is_valid_utf8(std::string_view text);
// Appends the UTF-8 encoding of the code point `cp` (at most U+10FFFF; surrogates are the
// caller's to replace).
void append_utf8(std::string& out, std::uint32_t cp);
// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string sanitize_utf8(std::string_view text);

}  // namespace tl
