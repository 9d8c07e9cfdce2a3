/*
 * Exercises the path from the text of a content document to the JSON handed on: parse_content
 * checks the text, content_json writes it out with a fixed key order and defaults, and
 * fetch_content puts an address and a download function in front of both. The download is a lambda
 * that records what it was asked for, so no network is involved. Errors are compared as complete
 * strings, which makes their wording part of what is tested.
 */
#include "game/content.hpp"

#include <gtest/gtest.h>

namespace tl::game {
namespace {

constexpr const char* kInvalid = "content.json is not valid JSON";

// A parse failure is recorded without ending the test, and null JSON is returned instead of
// dereferencing a result that holds no content.
Json normalised(std::string_view text) {
  auto content = parse_content(text);
  EXPECT_TRUE(content) << text << ": " << content.error();
  return content ? content_json(*content) : Json();
}

TEST(Content, NormalisesEveryKeyInOrderWithDefaults) {
  Json doc = normalised(R"( {
    "slides": [{"image": "a.jpg"},
               {"more": "Read", "date": "1 May", "badge": {"en": "New", "ru": "Новое"},
                "url": "https://x/1", "image": "b.jpg", "text": "T", "title": "Line 1\nLine 2",
                "extra": {"deep": [1, {"x": null}]}}],
    "tiles": [{"icon": "coins", "tone": "gold"}],
    "status": {"online": true},
    "notice": {"ru": "Привет", "en": "Hello"},
    "links": [{"url": "https://site", "label": "Site"}],
    "socials": [{"icon": "vk", "label": {"en": "VK"}}],
    "future": {"anything": [true]}
  }
  )");
  // Compared as dumped text because the key order matters. Slide keys come out in one order
  // whatever the input had, while language maps keep theirs: "ru" stays before "en" in the notice.
  // The unknown members "extra" and "future" are accepted but do not reach the output.
  EXPECT_EQ(dump_json(doc),
            R"({"slides":[)"
            R"({"title":"","text":"","image":"a.jpg","url":"","badge":"","date":"","more":""},)"
            R"({"title":"Line 1\nLine 2","text":"T","image":"b.jpg","url":"https://x/1",)"
            R"("badge":{"en":"New","ru":"Новое"},"date":"1 May","more":"Read"}],)"
            R"("tiles":[{"title":"","text":"","image":"","icon":"coins","tone":"gold","url":""}],)"
            R"("status":{"online":true,"players":0,"label":"","stale":false},)"
            R"("notice":{"ru":"Привет","en":"Hello"},)"
            R"("links":[{"label":"Site","url":"https://site","icon":""}],)"
            R"("socials":[{"label":{"en":"VK"},"url":"","icon":"vk"}]})");

  // An absent status stays null, whereas a status with just "online" above is filled up with
  // players 0 and the other defaults.
  EXPECT_EQ(dump_json(normalised("{}")),
            R"({"slides":[],"tiles":[],"status":null,"notice":"","links":[],"socials":[]})");
  EXPECT_EQ(normalised(R"({"status": null, "notice": "Plain"})")["notice"], "Plain");
  // 4294967295 is the largest value of an unsigned 32-bit integer; one more is among the rejected
  // documents below.
  EXPECT_EQ(
      normalised(R"({"status": {"players": 4294967295, "stale": true}})")["status"]["players"],
      4294967295u);
}

TEST(Content, RejectsBadDocuments) {
  const char* cases[] = {
      "",
      "[]",
      "null",
      "{} x",
      "{}{}",
      R"({"slides": {}})",
      R"({"slides": null})",
      R"({"slides": [{"title": 5}]})",
      R"({"slides": [{"image": null}]})",
      R"({"notice": {"ru": 1}})",
      R"({"notice": ["a"]})",
      R"({"status": {"players": -1}})",
      R"({"status": {"players": 1.5}})",
      R"({"status": {"players": 4294967296}})",
      R"({"status": {"online": "yes"}})",
      R"({"tiles": [{"url": "a",}]})",
      // A key given twice, at any level, also inside members that are otherwise ignored.
      R"({"slides": [], "slides": []})",
      R"({"slides": [{"url": "a", "url": "b"}]})",
      R"({"notice": {"ru": "a", "ru": "b"}})",
      R"({"status": {"online": true, "online": false}})",
      R"({"links": [{"label": {"en": "a", "\u0065n": "b"}}]})",
      R"({"future": {"a": [{"k": 1, "k": 2}]}})",
  };
  for (const char* text : cases) {
    auto content = parse_content(text);
    ASSERT_FALSE(content) << text;
    EXPECT_EQ(content.error(), kInvalid) << text;
  }
  // The same key in sibling objects is no duplicate.
  EXPECT_TRUE(
      parse_content(R"({"slides": [{"url": "a"}, {"url": "b"}], "x": {"url": {"url": 1}}})"));
}

TEST(Content, FetchUsesTheTrimmedAddressTheCapAndPassesErrorsOn) {
  int calls = 0;
  std::string asked;
  std::uint64_t cap = 0;
  Result<std::string> answer = std::string(R"({"notice": "Hi"})");
  // The lambda captures by reference, so assigning a new value to `answer` changes what the next
  // fetch returns.
  update::FetchText fetch = [&](const std::string& url, std::uint64_t max) -> Result<std::string> {
    ++calls;
    asked = url;
    cap = max;
    return answer;
  };

  // A blank address is a success with default content, and it has to be settled before the
  // download function is needed: the second call passes one that was never given a target.
  auto empty = fetch_content("  \t", fetch);
  ASSERT_TRUE(empty);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(*empty, content_json(Content{}));
  EXPECT_TRUE(fetch_content("", update::FetchText{}));

  auto got = fetch_content(" https://cdn.test/content.json ", fetch);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["notice"], "Hi");
  EXPECT_EQ(asked, "https://cdn.test/content.json");
  // The cap handed to the download function is 4194304.
  EXPECT_EQ(cap, 4u * 1024 * 1024);

  // A download error comes back unchanged, with its arguments joined by "|", and is not replaced
  // by the parser's message.
  answer = key_error("err.httpStatus", "https://cdn.test/content.json", "500");
  EXPECT_EQ(fetch_content("https://cdn.test/content.json", fetch).error(),
            "err.httpStatus|https://cdn.test/content.json|500");
  answer = std::string("{\"notice\": ");
  EXPECT_EQ(fetch_content("https://cdn.test/content.json", fetch).error(), kInvalid);
}

}  // namespace
}  // namespace tl::game
