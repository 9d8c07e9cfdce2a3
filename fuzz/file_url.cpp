// Addresses made from a document's address and `baseUrl`: the file base of a relative baseUrl
// lies below the document's folder, and a file's address below its base is percent-encoded so
// that it can never leave the base's path by its own characters.

#include <cstdint>
#include <string>

#include "base/strings.hpp"
#include "fuzz_support.hpp"
#include "update/manifest_rules.hpp"

namespace {

bool is_http(std::string_view s) {
  return tl::istarts_with_ascii(s, "http://") || tl::istarts_with_ascii(s, "https://");
}

bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tl::fuzz::check;
  // Input: the document's address, baseUrl and a file's path or url, separated by 0x01 bytes.
  auto parts = tl::fuzz::split_parts(tl::fuzz::as_text(data, size), '\x01', 3);
  std::string_view document = parts[0];
  std::string_view base_url = parts[1];
  std::string_view file = parts[2];

  std::string folder = tl::update::resolve_file_base(document, "");
  std::string base = tl::update::resolve_file_base(document, base_url);
  if (!base_url.empty() && !is_http(base_url)) {
    std::string_view stem = folder;
    while (!stem.empty() && stem.back() == '/') stem.remove_suffix(1);
    check(base.starts_with(stem), "a relative baseUrl stays below the document's folder");
  }

  std::string address = tl::update::file_url(base, file);
  if (file.starts_with("http://") || file.starts_with("https://")) {
    check(address == file, "an absolute file address is kept");
    return 0;
  }
  std::string_view below = base;
  while (!below.empty() && below.back() == '/') below.remove_suffix(1);
  check(address.starts_with(std::string(below) + "/"), "a file's address lies below its base");
  std::string_view rest = std::string_view(address).substr(below.size() + 1);
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      check(i + 2 < rest.size() && hex(rest[i + 1]) && hex(rest[i + 2]), "escapes are complete");
      i += 2;
      continue;
    }
    check(c == '/' || unreserved(c),
          "a file's address holds only unreserved characters, \"/\" and escapes");
  }
  return 0;
}
