#pragma once
// HTTP header fields as the launcher sends and reads them: an ordered list looked up without
// regard to ASCII letter case, the validation of names and values, and the Content-Type charset.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tl::net {

struct HttpHeader {
  std::string name;
  std::string value;
  // A sensitive value (a bearer secret) never appears in a log, an error text or a diagnostic.
  bool sensitive = false;
};

// An ordered list of header fields. Names keep the spelling they were given; lookups ignore ASCII
// case. Response headers keep every field as received (repeated names included).
class HeaderList {
 public:
  HeaderList() = default;

  // Appends a field.
  void add(std::string name, std::string value, bool sensitive = false);
  // Replaces every field of that name by one field, in the place of the first one (at the end
  // when there was none).
  void set(std::string name, std::string value, bool sensitive = false);
  void remove(std::string_view name);
  // Appends a space and `more` to the value of the last field (a folded line); no-op when empty.
  void extend_last(std::string_view more);

  // The first field of that name, or nullptr.
  const HttpHeader* find(std::string_view name) const;
  // The value of the first field of that name, or "" when there is none.
  std::string value(std::string_view name) const;
  bool has(std::string_view name) const { return find(name) != nullptr; }

  const std::vector<HttpHeader>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  std::size_t size() const { return fields_.size(); }

 private:
  std::vector<HttpHeader> fields_;
};

// A field name: one or more token characters (letters, digits and !#$%&'*+-.^_`|~).
bool is_header_name(std::string_view name);
// A field value: visible ASCII, space, tab and bytes 0x80..0xFF; no other control character (so
// no CR, LF or NUL), no DEL.
bool is_header_value(std::string_view value);

// `text` without the spaces and tabs around it (HTTP's optional white space).
std::string_view trim_ows(std::string_view text);

// The configured extra headers of the general client: each [name, value] pair in order; a pair
// whose name or value is invalid is skipped without a message; a valid pair replaces an earlier
// field of the same name. Surrounding spaces and tabs of a value are not part of it.
HeaderList extra_headers(const std::vector<std::pair<std::string, std::string>>& pairs);

// The charset parameter of a Content-Type value, in ASCII lower case, quotes removed; "" when it
// has none ("text/plain; charset=\"UTF-8\"" gives "utf-8").
std::string content_type_charset(std::string_view content_type);

// True for header names whose values are secrets (Authorization, Proxy-Authorization, Cookie).
bool is_sensitive_header(std::string_view name);

}  // namespace tl::net
