// Parsing JSON that comes from outside: nesting is bounded before anything walks the value.

#include "base/json.hpp"

#include <gtest/gtest.h>

namespace tl {
namespace {

// The innermost array is empty, so the depth equals `levels`: 2 gives "[[]]".
std::string arrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// The innermost value is a plain 0, which adds no level: 2 gives {"a":{"a":0}}.
std::string objects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += R"({"a":)";
  return text + "0" + std::string(levels, '}');
}

TEST(ParseJson, NestingDeeperThanTheLimitIsRefused) {
  // Built from the constant, so the expected text follows a changed limit.
  const std::string refused =
      "JSON nested more than " + std::to_string(kMaxJsonDepth) + " levels deep";
  struct Case {
    const char* name;
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {"arrays at the limit", arrays(kMaxJsonDepth), true},
      {"objects at the limit", objects(kMaxJsonDepth), true},
      {"arrays one level deeper", arrays(kMaxJsonDepth + 1), false},
      {"objects one level deeper", objects(kMaxJsonDepth + 1), false},
      {"a request whose id is 100,000 levels deep",
       R"({"id":)" + arrays(100000) + R"(,"cmd":"bootstrap"})", false},
      {"unclosed deep text", std::string(100000, '['), false},
  };
  for (const Case& c : cases) {
    auto parsed = parse_json(c.text);
    EXPECT_EQ(parsed.ok(), c.parses) << c.name;
    if (!c.parses) {
      // The unclosed text must give this same error, so the depth has to be noticed before the
      // missing brackets are.
      EXPECT_EQ(parsed.error(), refused) << c.name;
    }
  }
  // Brackets inside strings, escaped quotes included, are text.
  auto text = parse_json(R"({"a":")" + std::string(1000, '[') + R"(\"[[[", "b": [1]})");
  ASSERT_TRUE(text) << text.error();
  // Only the outer object and [1] are real nesting. Reading "b" back shows that the escaped quote
  // did not end the string early.
  EXPECT_EQ((*text)["b"][0], 1);
}

}  // namespace
}  // namespace tl
