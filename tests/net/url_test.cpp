// The one URL parser: what each part reads as, the normal form handed on, and the references of
// redirects.

#include "net/url.hpp"

#include <gtest/gtest.h>

namespace tl::net {
namespace {

TEST(Url, PartsAndNormalForm) {
  struct Case {
    std::string text;
    std::string host;  // "" with `normal` "": refused
    std::optional<std::uint16_t> port;
    bool user;
    std::string normal;
  } cases[] = {
      {"HTTPS://Example.org", "Example.org", std::nullopt, false, "https://Example.org/"},
      {"http://h:8080/a/./b/../c?x=1#f", "h", 8080, false, "http://h:8080/a/c?x=1#f"},
      {"http://h:/x", "h", std::nullopt, false, "http://h/x"},
      {"http://[::1]:9/x", "[::1]", 9, false, "http://[::1]:9/x"},
      {"http://u:p@h/", "h", std::nullopt, true, "http://u:p@h/"},
      {"http://a@b@h/", "h", std::nullopt, true, "http://a@b@h/"},
      {"https://@h/", "h", std::nullopt, true, "https://@h/"},
      // Numeric hosts read as the IPv4 address a resolver would make of them.
      {"http://10%2e5/n", "10.0.0.5", std::nullopt, false, "http://10.0.0.5/n"},
      {"http://0x7f.1/", "127.0.0.1", std::nullopt, false, "http://127.0.0.1/"},
      {"http://2130706433/", "127.0.0.1", std::nullopt, false, "http://127.0.0.1/"},
      {"http://1.2.3.4.example/", "1.2.3.4.example", std::nullopt, false,
       "http://1.2.3.4.example/"},
      {"http://1password.example/", "1password.example", std::nullopt, false,
       "http://1password.example/"},
      {"http://256.1.1.1/", "", std::nullopt, false, ""},
      {"http://example.123/", "", std::nullopt, false, ""},
      {"http://08.1/", "", std::nullopt, false, ""},
      {"http://h%2fx/", "", std::nullopt, false, ""},
      {"http://h%zz/", "", std::nullopt, false, ""},
      {"http://h:99999/", "", std::nullopt, false, ""},
      {"http://[::1/", "", std::nullopt, false, ""},
      {"http://h/a b", "", std::nullopt, false, ""},
      {"http://h/\x01", "", std::nullopt, false, ""},
      {"1http://h/", "", std::nullopt, false, ""},
      {"mailto:a@h", "", std::nullopt, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = parse_absolute_url(c.text);
    if (c.normal.empty()) {
      // The message is evaluated only when the check fails, and then `url` does hold a value.
      EXPECT_FALSE(url) << url->text();
      continue;
    }
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->user.has_value(), c.user);
    EXPECT_EQ(url->text(), c.normal);
    auto again = parse_absolute_url(url->text());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text(), c.normal);  // the normal form reads back as itself
  }
}

TEST(Url, RedirectReferencesResolveAgainstTheRequest) {
  auto base = parse_absolute_url("https://h:8443/a/b/c?q=1#frag");
  ASSERT_TRUE(base);
  // "d" replaces the last segment "c", and surplus ".." steps stop at the root. "?z" swaps just
  // the query, while an empty reference keeps path and query but drops the fragment.
  const std::pair<std::string, std::string> cases[] = {
      {"https://o/x", "https://o/x"},   {"//o:1/x", "https://o:1/x"},
      {"/x?y", "https://h:8443/x?y"},   {"d", "https://h:8443/a/b/d"},
      {"../d", "https://h:8443/a/d"},   {"../../../../d", "https://h:8443/d"},
      {"?z", "https://h:8443/a/b/c?z"}, {"", "https://h:8443/a/b/c?q=1"},
      {"HTTP://O/", "http://O/"},
  };
  for (const auto& [reference, want] : cases) {
    auto got = resolve_reference(*base, reference);
    ASSERT_TRUE(got) << reference;
    EXPECT_EQ(got->text(), want) << reference;
  }
  EXPECT_FALSE(resolve_reference(*base, "https://bad host/"));
  // A written port wins; without one the scheme decides.
  EXPECT_EQ(base->effective_port(), 8443);
  EXPECT_EQ(parse_absolute_url("http://h/")->effective_port(), 80);
  EXPECT_EQ(parse_absolute_url("https://h/")->effective_port(), 443);
}

}  // namespace
}  // namespace tl::net
