/*
 * Stores header fields in a vector in the order given and matches their names without regard to
 * ASCII case. Fields enter through add or set, which both mark a field sensitive when the caller
 * asks or the name is a known secret one, so a caller can raise the mark but not lower it. Neither
 * checks the text it is given; extra_headers therefore validates and trims configured pairs before
 * it stores them.
 */
#include "net/http_headers.hpp"

#include <algorithm>

#include "base/strings.hpp"

namespace tl::net {

void HeaderList::add(std::string name, std::string value, bool sensitive) {
  sensitive = sensitive || is_sensitive_header(name);
  fields_.push_back(HttpHeader{std::move(name), std::move(value), sensitive});
}

void HeaderList::set(std::string name, std::string value, bool sensitive) {
  // Must be worked out before name is moved into the field below.
  sensitive = sensitive || is_sensitive_header(name);
  auto first = std::find_if(fields_.begin(), fields_.end(),
                            [&](const HttpHeader& h) { return iequals_ascii(h.name, name); });
  if (first == fields_.end()) {
    fields_.push_back(HttpHeader{std::move(name), std::move(value), sensitive});
    return;
  }
  *first = HttpHeader{std::move(name), std::move(value), sensitive};
  // name has been moved from by now, so the comparison uses the stored field. The search starts
  // after that field, which keeps it in place and its name valid while later duplicates are
  // shifted out.
  auto rest = std::remove_if(first + 1, fields_.end(), [&](const HttpHeader& h) {
    return iequals_ascii(h.name, first->name);
  });
  fields_.erase(rest, fields_.end());
}

void HeaderList::remove(std::string_view name) {
  std::erase_if(fields_, [&](const HttpHeader& h) { return iequals_ascii(h.name, name); });
}

void HeaderList::extend_last(std::string_view more) {
  if (fields_.empty()) return;
  fields_.back().value += ' ';
  fields_.back().value += more;
}

// The pointer leads into the vector, so adding, setting or removing a field may leave it dangling.
const HttpHeader* HeaderList::find(std::string_view name) const {
  for (const auto& field : fields_) {
    if (iequals_ascii(field.name, name)) return &field;
  }
  return nullptr;
}

std::string HeaderList::value(std::string_view name) const {
  const HttpHeader* field = find(name);
  return field == nullptr ? std::string() : field->value;
}

namespace {

bool is_tchar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return is_tchar(static_cast<unsigned char>(c)); });
}

bool is_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the range test without
    // this cast.
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c != 0x7F);
  });
}

HeaderList extra_headers(const std::vector<std::pair<std::string, std::string>>& pairs) {
  HeaderList out;
  for (const auto& [name, value] : pairs) {
    // The value is checked before it is trimmed, so a line break at its edge also drops the pair.
    if (!is_header_name(name) || !is_header_value(value)) continue;
    out.set(name, std::string(trim_ows(value)));
  }
  return out;
}

std::string content_type_charset(std::string_view content_type) {
  auto params = split(content_type, ';');
  // Starts at 1 because the first piece is the media type: "text/html; Charset=UTF-8" is matched
  // at index 1 and gives "utf-8". The first charset parameter wins.
  for (std::size_t i = 1; i < params.size(); ++i) {
    std::string_view param = trim_ows(params[i]);
    auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (!iequals_ascii(trim_ows(param.substr(0, eq)), "charset")) continue;
    std::string_view value = trim_ows(param.substr(eq + 1));
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return ascii_lower(value);
  }
  return {};
}

bool is_sensitive_header(std::string_view name) {
  return iequals_ascii(name, "Authorization") || iequals_ascii(name, "Proxy-Authorization") ||
         iequals_ascii(name, "Cookie");
}

}  // namespace tl::net
