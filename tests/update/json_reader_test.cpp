/*
 * Checks JsonReader by comparing its verdicts with those of nlohmann::json and its decoded values
 * with fixed ones. The reader is driven by its caller: read_object and read_array call back for
 * each member or element, the callback consumes that value and returns whether to go on, and
 * at_end then confirms that nothing follows. The same reading code runs over text in memory and
 * over a source that delivers pieces. The last tests cover the two limits on a document, repeated
 * keys and nesting depth.
 */
#include "update/json_reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

namespace tl::update {
namespace {

// No verdict is stored with a text, because the test asks nlohmann::json for it; a new text can be
// added without one. A text ends at its first NUL, being passed as a C string.
const char* kDocuments[] = {
    "{}",
    "[]",
    "0",
    "-0",
    "1.5e+3",
    "-12.25E-2",
    "true",
    "false",
    "null",
    "\"\"",
    R"({"a": [1, 2, {"b": null}], "c": "x\"y\\z\/\b\f\n\r\t\u00e9\ud83d\ude00"})",
    " \t\r\n{ \"a\" : 1 } \n",
    R"([[[[[[[[[[[]]]]]]]]]]])",
    "\"\xD0\xB9\"",
    // Not JSON:
    "",
    " ",
    "{",
    "}",
    "[1,]",
    "{\"a\":1,}",
    "{\"a\" 1}",
    "{a:1}",
    "[01]",
    "[1.]",
    "[.5]",
    "[1e]",
    "[+1]",
    "[-]",
    "tru",
    "nul",
    "[true false]",
    "{} {}",
    "\"abc",
    "\"a\tb\"",
    "\"\\x\"",
    "\"\\u12\"",
    "\"\\ud83d\"",
    "\"\\ude00\"",
    "\"\\ud83d\\u0041\"",
    "\"\xC3\x28\"",
    "\"\xFF\"",
    "[1]x",
    "{\"a\":[}",
    "[\"a\",]",
    "// c\n1",
    "NaN",
    "[Infinity]",
};

TEST(JsonReader, AcceptsExactlyWhatJsonAccepts) {
  for (const char* text : kDocuments) {
    JsonReader r{std::string_view(text)};
    // skip_value reads one value and at_end accepts only white space after it. Both are needed:
    // "{} {}" and "[1]x" begin with a complete value and must still be refused.
    bool ours = r.skip_value() && r.at_end();
    EXPECT_EQ(ours, nlohmann::json::accept(text)) << text;
  }
}

TEST(JsonReader, DecodesStringsAndChecksNumbers) {
  JsonReader r{std::string_view(
      R"({"s": "a\"\\\/\n\u00e9\ud83d\ude00", "n": 18446744073709551615, "big": 18446744073709551616})")};
  std::string s;
  std::uint64_t n = 0;
  bool big_ok = true;
  bool ok = r.read_object([&](std::string_view key) {
    if (key == "s") return r.read_string(s);
    if (key == "n") return r.read_u64(n);
    big_ok = r.read_u64(n);  // one more than the largest u64
    return true;             // carry on regardless: the reader is unusable after a false
  });
  EXPECT_FALSE(ok);  // the failed read left the reader behind
  // The surrogate pair d83d, de00 is one code point and becomes the four bytes F0 9F 98 80; e9
  // becomes C3 A9.
  EXPECT_EQ(s, "a\"\\/\n\xC3\xA9\xF0\x9F\x98\x80");
  // "big" was read into the same n, so this also shows that a refused number leaves its target
  // unchanged.
  EXPECT_EQ(n, 18446744073709551615ull);
  EXPECT_FALSE(big_ok);

  // 1.0 and 1e2 are valid JSON and whole numbers, yet read_u64 takes plain digits only.
  for (const char* bad : {"1.0", "1e2", "-1", "01", "\"1\"", "null"}) {
    JsonReader one{std::string_view(bad)};
    std::uint64_t v = 0;
    EXPECT_FALSE(one.read_u64(v)) << bad;
  }
  // 2^32 is one more than a u32 holds; it must fail and not be cut down to 0.
  JsonReader u32{std::string_view("4294967296")};
  std::uint32_t small = 0;
  EXPECT_FALSE(u32.read_u32(small));
}

TEST(JsonReader, PiecesFromASourceReadLikeOneText) {
  // Strings, escapes and numbers cut at every byte must read as from memory.
  std::string text = R"({"k\u0041": ["x\ty", 12345678901234, true, null, {"z": -1.5e3}],)"
                     R"( "long": ")" +
                     std::string(5000, 'q') + R"("})";
  // Keeps the first element of the array as a string, skips the others and reads "long" into tail,
  // so reading and skipping both cross the cuts between pieces.
  auto read_all = [](JsonReader& r, std::string& key, std::string& first, std::string& tail) {
    return r.read_object([&](std::string_view k) {
      if (k == "long") return r.read_string(tail);
      key = k;
      bool seen = false;
      return r.read_array([&] {
        if (seen) return r.skip_value();
        seen = true;
        return r.read_string(first);
      });
    }) && r.at_end();
  };
  std::string k1, f1, t1, k2, f2, t2;
  JsonReader memory{std::string_view(text)};
  ASSERT_TRUE(read_all(memory, k1, f1, t1));
  std::size_t at = 0;
  // A source fills the buffer and returns the number of bytes written, with 0 for the end. One
  // byte per call puts a cut inside every token longer than a byte.
  JsonReader pieces([&](char* into, std::size_t, bool&) -> std::size_t {
    if (at == text.size()) return 0;
    *into = text[at++];
    return 1;
  });
  ASSERT_TRUE(read_all(pieces, k2, f2, t2));
  EXPECT_EQ(k1, "kA");
  EXPECT_EQ(f1, "x\ty");
  EXPECT_EQ(std::tie(k1, f1, t1), std::tie(k2, f2, t2));

  // The return value is 0 here as at a normal end; the flag is what reports the failure.
  JsonReader failing([](char*, std::size_t, bool& failed) -> std::size_t {
    failed = true;
    return 0;
  });
  EXPECT_FALSE(failing.skip_value());
}

TEST(JsonReader, DuplicateKeysAreRejectedOnlyWhenAsked) {
  struct Case {
    const char* text;
    bool unique;  // no object has a key twice
  };
  const Case cases[] = {
      {R"({"a": 1, "b": 2})", true},
      {R"({"a": 1, "a": 2})", false},
      {R"({"a": 1, "\u0061": 2})", false},
      {R"({"a": {"b": 1, "b": 2}})", false},
      {R"({"a": [{"b": 1}, {"b": 1, "c": {"b": 3}}], "b": {"a": 1}})", true},
      {R"({"a": [{}, {"x": {"y": [{"z": 1, "z": 1}]}}]})", false},
      {R"({"a": {}, "b": {}, "c": {"a": {}}})", true},
  };
  for (const Case& c : cases) {
    // Read through read_object at the top and skip_value below it.
    JsonReader strict{std::string_view(c.text), DuplicateKeys::kRejected};
    bool ok = strict.read_object([&](std::string_view) { return strict.skip_value(); }) &&
              strict.at_end();
    EXPECT_EQ(ok, c.unique) << c.text;
    JsonReader skipped{std::string_view(c.text), DuplicateKeys::kRejected};
    EXPECT_EQ(skipped.skip_value() && skipped.at_end(), c.unique) << c.text;
    // Without the second argument repeated keys are accepted, so every case must pass.
    JsonReader lenient{std::string_view(c.text)};
    EXPECT_TRUE(lenient.skip_value() && lenient.at_end()) << c.text;
  }
}

// Nesting is bounded in what the caller reads and in what it skips, so a document of a few bytes
// per level cannot make the reader hold a level's worth of state for each of them.
TEST(JsonReader, NestingDeeperThanTheLimitFailsTheRead) {
  // nested(2) gives {"a":{"a":1}}.
  auto nested = [](std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "{\"a\":";
    text += "1";
    for (std::size_t i = 0; i < levels; ++i) text += "}";
    return text;
  };
  // `levels` below an object the caller reads itself.
  auto read_below_one = [](const std::string& text, DuplicateKeys duplicates) {
    // The outermost object of the text is the one read here, so skip_value meets the other levels
    // - 1. The limit applies to both together.
    JsonReader r{std::string_view(text), duplicates};
    return r.read_object([&](std::string_view) { return r.skip_value(); }) && r.at_end();
  };
  for (DuplicateKeys duplicates : {DuplicateKeys::kAllowed, DuplicateKeys::kRejected}) {
    // The limit is inclusive: kMaxJsonDepth levels pass and one more fails.
    EXPECT_TRUE(read_below_one(nested(kMaxJsonDepth), duplicates));
    EXPECT_FALSE(read_below_one(nested(kMaxJsonDepth + 1), duplicates));
    EXPECT_FALSE(read_below_one(nested(100000), duplicates));
    const std::string too_deep = nested(kMaxJsonDepth + 1);
    JsonReader skipped{std::string_view(too_deep), duplicates};
    EXPECT_FALSE(skipped.skip_value());
  }
  // Levels the caller reads count as well.
  std::string arrays = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  JsonReader r{std::string_view(arrays)};
  // The function hands itself to read_array as the element callback, so each nested array is
  // opened by the caller and none by skip_value.
  std::function<bool()> descend = [&] { return r.read_array(descend); };
  EXPECT_FALSE(descend());
}

}  // namespace
}  // namespace tl::update
