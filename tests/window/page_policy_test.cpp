/*
 * Checks how the configured account address shapes the page's content security policy.
 * https_origin reduces an address to scheme, host and port or gives nothing, and page_policy names
 * that origin as the sole frame source, or 'none' without one.
 */
#include "window/page_policy.hpp"

#include <gtest/gtest.h>

namespace tl::window {
namespace {

// Surrounding spaces are trimmed, the host is lowercased, the path is dropped, and a port or IPv6
// brackets are kept.
TEST(PageOrigin, OnlyHttpsAddressesGiveAFrameOrigin) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {"https://account.tarvel.net/api/launcher", "https://account.tarvel.net"},
      {"  https://Account.Tarvel.NET/api/  ", "https://account.tarvel.net"},
      {"https://127.0.0.1:8443/api/launcher", "https://127.0.0.1:8443"},
      {"https://[::1]:9000/x", "https://[::1]:9000"},
      {"http://account.tarvel.net/api", std::nullopt},
      {"ftp://account.tarvel.net/", std::nullopt},
      {"", std::nullopt},
      {"account.tarvel.net/api", std::nullopt},
      {"https://", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(https_origin(c.url), c.origin);
  }
}

TEST(PagePolicy, FramesOnlyTheAccountSite) {
  EXPECT_EQ(page_policy("https://account.tarvel.net/api/launcher"),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; img-src 'self' tarvel-file: data: blob: https: http:; "
            "media-src 'self' tarvel-file: https: http:; connect-src 'self'; object-src 'none'; "
            "base-uri 'none'; frame-src https://account.tarvel.net; form-action 'none'");
  // Without an https account site nothing may be framed.
  std::string plain = page_policy("http://127.0.0.1:8080/api");
  // The semicolon is part of the search, so 'none' has to be the end of the directive.
  EXPECT_NE(plain.find("frame-src 'none';"), std::string::npos);
}

TEST(PagePolicy, AnAddressCannotAddDirectives) {
  // Whatever the configured address holds, the policy keeps its eleven directives.
  for (const char* url : {"https://a.example;script-src *", "https://a.example/;x 'unsafe-eval'",
                          "https://a b.example/", "https://a.example'/"}) {
    SCOPED_TRACE(url);
    std::string policy = page_policy(url);
    // Eleven directives with a separator between them and none at the end make ten semicolons; one
    // smuggled in through the address would raise the count.
    EXPECT_EQ(std::count(policy.begin(), policy.end(), ';'), 10);
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    EXPECT_EQ(policy.find("script-src *"), std::string::npos);
  }
}

}  // namespace
}  // namespace tl::window
