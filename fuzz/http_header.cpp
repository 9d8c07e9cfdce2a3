// Header values and Content-Range: configured extra headers that survive are valid fields with
// distinct names and trimmed values; a charset is lower-case; the start of a
// Content-Range is the number written there.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/strings.hpp"
#include "fuzz_support.hpp"
#include "net/http_headers.hpp"
#include "update/download_range.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tl::fuzz::check;
  using namespace tl::net;
  // Input: name, value, name, value, ..., separated by 0x01 bytes; the first value also serves as
  // a Content-Type and a Content-Range.
  auto parts = tl::fuzz::split_parts(tl::fuzz::as_text(data, size), '\x01', 8);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    pairs.emplace_back(std::string(parts[i]), std::string(parts[i + 1]));
  }
  HeaderList headers = extra_headers(pairs);
  const auto& fields = headers.fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    check(is_header_name(fields[i].name) && is_header_value(fields[i].value),
          "extra headers are valid fields");
    std::string_view v = fields[i].value;
    check(
        v.empty() || (v.front() != ' ' && v.front() != '\t' && v.back() != ' ' && v.back() != '\t'),
        "extra header values carry no surrounding blanks");
    for (std::size_t j = 0; j < i; ++j) {
      check(!tl::iequals_ascii(fields[i].name, fields[j].name), "each extra header once");
    }
    check(headers.value(fields[i].name) == fields[i].value, "a field is found by its name");
  }

  std::string charset = content_type_charset(parts[1]);
  check(tl::ascii_lower(charset) == charset, "a charset is lower-case");

  if (auto start = tl::update::content_range_start(parts[1])) {
    check(parts[1].find(std::to_string(*start)) != std::string_view::npos,
          "a Content-Range start is the number given");
  }
  // Any start a real file can have (19 digits: up to 8 EiB and beyond) reads back.
  std::uint64_t n = 0;
  for (char c : parts[0].substr(0, 8)) n = (n << 8) | static_cast<unsigned char>(c);
  n %= 10000000000000000000ull;
  auto start = tl::update::content_range_start("bytes " + std::to_string(n) + "-" +
                                               std::to_string(n) + "/*");
  check(start == n, "a start of up to 19 digits reads back");
  return 0;
}
