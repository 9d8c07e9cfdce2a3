#include "base/strings.hpp"

#include <gtest/gtest.h>

namespace tl {
namespace {

TEST(Trim, DropsAsciiAndUnicodeSpacesOnlyWhole) {
  struct Case {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {" \t\r\n login \v\f", "login"},
      {"\xC2\xA0login\xE3\x80\x80", "login"},      // U+00A0, U+3000
      {"\xE2\x80\x8Alogin\xE2\x80\xAF", "login"},  // U+200A, U+202F
      {"\xE2\x80\x8Blogin", "\xE2\x80\x8Blogin"},  // U+200B is no space
      // An incomplete sequence is no space, and the ASCII character after it stays.
      {"http://\xE2\x80/", "http://\xE2\x80/"},
      {"x\xE2\x80 ", "x\xE2\x80"},
      {"\xE2\x80"
       "a",
       "\xE2\x80"
       "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.text), c.trimmed) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace tl
