// Reading the account server's answers and checking the texts they carry: pure rules, tables of
// cases. The same rules are driven over the wire in auth_request_test.cpp.

#include <gtest/gtest.h>

#include "net/auth_device_label.hpp"
#include "net/auth_reply.hpp"
#include "platform/system.hpp"

namespace tl::net {
namespace {

// Unknown members are put both at the top level and inside a role, since each level has to skip
// them on its own. The role keeps its class as the number 1; turning it into a name is a separate
// step.
TEST(AuthReply, ReadsEveryMemberAndIgnoresUnknownOnes) {
  auto reply = parse_reply(R"({
    "deviceToken": "t", "account": "Hero", "challenge": {"ticket": "ch-1", "reason": "newIp"},
    "token": "g", "roles": [{"id": 7, "name": "Ann", "cls": 1, "level": 40, "extra": true}],
    "pass": "dt=x", "error": "rate_limited", "opens": "05.03 18:00", "retryAfter": 30,
    "unknown": {"nested": [1, 2]}})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->device_token, "t");
  EXPECT_EQ(reply->account, "Hero");
  EXPECT_EQ(reply->challenge, (Challenge{"ch-1", "newIp"}));
  EXPECT_EQ(reply->token, "g");
  EXPECT_EQ(reply->roles, (std::vector<Role>{{7, "Ann", 1, 40}}));
  EXPECT_EQ(reply->pass, "dt=x");
  EXPECT_EQ(reply->error, "rate_limited");
  EXPECT_EQ(reply->opens, "05.03 18:00");
  EXPECT_EQ(reply->retry_after, 30u);

  // A null member reads the same as an absent one.
  auto empty = parse_reply(R"({"deviceToken": null, "roles": null})");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->device_token);
  EXPECT_FALSE(empty->roles);
}

// Reading is strict about the members it knows: one wrong type, one missing role field or one
// unlisted challenge reason makes the whole answer unreadable, and no partly filled reply comes
// back. Numbers are not coerced either, so 1.5, -1 and "30" all fail as retryAfter.
TEST(AuthReply, UnreadableShapes) {
  const char* cases[] = {
      "",
      "not json",
      "<html>502 Bad Gateway</html>",
      "[]",
      "\"text\"",
      "null",
      "{\"deviceToken\": 5}",
      "{\"error\": [\"bad_credentials\"]}",
      "{\"retryAfter\": -1}",
      "{\"retryAfter\": 1.5}",
      "{\"retryAfter\": \"30\"}",
      "{\"challenge\": {\"ticket\": \"t\", \"reason\": \"newBrowser\"}}",
      "{\"challenge\": {\"ticket\": \"t\"}}",
      "{\"challenge\": {\"ticket\": 1, \"reason\": \"newIp\"}}",
      "{\"challenge\": \"t\"}",
      "{\"roles\": {}}",
      "{\"roles\": [{\"id\": 1, \"name\": \"a\", \"cls\": 1}]}",
      "{\"roles\": [{\"id\": 1, \"name\": \"a\", \"cls\": \"1\", \"level\": 2}]}",
      "{\"roles\": [{\"id\": 1.5, \"name\": \"a\", \"cls\": 1, \"level\": 2}]}",
      "{\"deviceToken\": \"t\"",
  };
  for (const char* body : cases) {
    EXPECT_FALSE(parse_reply(body)) << body;
  }
}

// Each body parses; what is tested is the second step, from the error word to the text shown. A
// missing retryAfter becomes 60 while an explicit 0 is kept. An opens text is passed on only if it
// has the allowed form, so "soon" falls back to closed. The words are matched with case, and an
// answer with no error word is a server error.
TEST(AuthReply, RefusalMapping) {
  struct Case {
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {R"({"error": "bad_credentials"})", "err.auth.badCredentials"},
      {R"({"error": "banned"})", "err.auth.banned"},
      {R"({"error": "captcha_failed"})", "err.auth.captcha"},
      {R"({"error": "rate_limited", "retryAfter": 17})", "err.auth.rateLimited|17"},
      {R"({"error": "rate_limited", "retryAfter": 0})", "err.auth.rateLimited|0"},
      {R"({"error": "rate_limited"})", "err.auth.rateLimited|60"},
      {R"({"error": "not_open", "opens": "05.03 18:00"})", "err.auth.notOpenAt|05.03 18:00"},
      {R"({"error": "not_open", "opens": "soon"})", "err.auth.closed"},
      {R"({"error": "not_open", "opens": ""})", "err.auth.closed"},
      {R"({"error": "not_open"})", "err.auth.closed"},
      {R"({"error": "code_expired"})", "err.auth.codeExpired"},
      {R"({"error": "bad_code"})", "err.auth.badCode"},
      {R"({"error": "revoked"})", "err.auth.revoked"},
      {R"({"error": "Bad_Credentials"})", "err.auth.server"},
      {R"({"error": "teapot"})", "err.auth.server"},
      {R"({})", "err.auth.server"},
  };
  for (const Case& c : cases) {
    auto reply = parse_reply(c.body);
    ASSERT_TRUE(reply) << c.body;
    EXPECT_EQ(refusal_error(*reply), c.error) << c.body;
  }
}

TEST(AuthReply, TextChecks) {
  const std::string t43(43, 'A');
  EXPECT_TRUE(is_device_token(t43));
  // 26 small letters, 14 capitals and "-_0" make 43, so this covers the whole alphabet at the one
  // allowed length.
  EXPECT_TRUE(is_device_token("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN-_0"));
  EXPECT_FALSE(is_device_token(std::string(42, 'A')));
  EXPECT_FALSE(is_device_token(std::string(44, 'A')));
  // 41 letters plus CR and LF are again 43 bytes, so the length check passes and only the
  // character check can refuse it.
  EXPECT_FALSE(is_device_token(std::string(41, 'A') + "\r\n")) << "would forge a header field";

  EXPECT_TRUE(is_game_token("abcDEF0123456789wxyz"));
  EXPECT_FALSE(is_game_token("abcDEF0123456789wxy-"));
  EXPECT_FALSE(is_game_token("abcDEF0123456789wxy"));
  EXPECT_FALSE(is_game_token("abcDEF0123456789wxyzA"));
  // The accented letter makes this 20 characters but 21 bytes, and it is outside ASCII as well.
  EXPECT_FALSE(is_game_token("abcDEF0123456789wxy\xC3\xA9"));

  EXPECT_TRUE(is_download_ticket("dt=abc&exp=123"));
  EXPECT_TRUE(is_download_ticket("dt="));
  EXPECT_TRUE(is_download_ticket("dt=a_b-c=d&e"));
  // The limit is 200 bytes with the prefix counted: 3 + 197 fits, 3 + 198 does not.
  EXPECT_TRUE(is_download_ticket("dt=" + std::string(197, 'x')));
  EXPECT_FALSE(is_download_ticket("dt=" + std::string(198, 'x')));
  EXPECT_FALSE(is_download_ticket("dt=abc def"));
  EXPECT_FALSE(is_download_ticket("abc=dt"));
  EXPECT_FALSE(is_download_ticket("DT=abc"));
  EXPECT_FALSE(is_download_ticket("dt=a/b"));
  EXPECT_FALSE(is_download_ticket("dt=a%20b"));

  EXPECT_TRUE(is_opens_text("05.03 18:00"));
  EXPECT_TRUE(is_opens_text(std::string(32, '1')));
  EXPECT_FALSE(is_opens_text(std::string(33, '1')));
  EXPECT_FALSE(is_opens_text(""));
  // At 15 characters this is well under the limit of 32, so it is the letters that are refused.
  EXPECT_FALSE(is_opens_text("05.03 18:00 MSK"));
  EXPECT_FALSE(is_opens_text("05/03"));
}

// The position in the table is the class number the server sends, so reordering the names would
// rename classes. Numbers outside 0 to 7, negative ones included, give an empty name and not an
// error.
TEST(AuthReply, ClassNames) {
  const char* names[] = {"warrior",   "mage",     "shaman", "druid",
                         "werebeast", "assassin", "archer", "cleric"};
  for (std::int64_t i = 0; i < 8; ++i) EXPECT_EQ(class_name(i), names[i]);
  EXPECT_EQ(class_name(8), "");
  EXPECT_EQ(class_name(-1), "");
}

// The literal with control characters is split after each escape because b, c and d are hex digits
// and would otherwise be read as part of it.
TEST(DeviceLabel, HostNameAndSystemCleanedAndCut) {
  const std::string dot = " \xC2\xB7 ";
  EXPECT_EQ(device_label("DESK-1", "Linux"), "DESK-1" + dot + "Linux");
  EXPECT_EQ(device_label("  DESK-1\t", "Linux"), "DESK-1" + dot + "Linux");
  // A name that is empty, or blank once trimmed as on the next line, is replaced by the system's
  // name, so the label never starts with the separator.
  EXPECT_EQ(device_label("", "Linux"), "Linux" + dot + "Linux");
  EXPECT_EQ(device_label(" \n ", "Linux"), "Linux" + dot + "Linux");
  // Control characters, C1 ones (U+0085 = C2 85) included, go; other characters stay.
  EXPECT_EQ(device_label("a\x01"
                         "b\x7F"
                         "c\xC2\x85"
                         "d\xC3\xA9",
                         "Linux"),
            "abcd\xC3\xA9" + dot + "Linux");
  // A byte that is not valid UTF-8 becomes U+FFFD (EF BF BD) and is not dropped like a control
  // character.
  EXPECT_EQ(device_label("bad\xFFhost", "Linux"), "bad\xEF\xBF\xBDhost" + dot + "Linux");

  // 80 characters, not bytes: a name of two-byte letters is cut at 80 letters.
  std::string cyrillic;
  for (int i = 0; i < 100; ++i) cyrillic += "\xD0\x96";
  std::string label = device_label(cyrillic, "Linux");
  // 100 letters are 200 bytes; cut to 80 letters they are 160. The name alone uses up the limit,
  // so neither separator nor system is left.
  EXPECT_EQ(label.size(), 160u);
  EXPECT_EQ(label, cyrillic.substr(0, 160));
  std::string long_ascii(77, 'x');
  // 77 letters and the 3 characters of the separator make exactly 80. The cut applies to the
  // joined label, so the system's name is lost and the separator stays at the end.
  EXPECT_EQ(device_label(long_ascii, "Linux"), long_ascii + dot);

  std::string mine = device_label();
  // The host name differs between machines, so only the ending can be compared.
  EXPECT_TRUE(mine.ends_with(dot + platform::os_label())) << mine;
}

}  // namespace
}  // namespace tl::net
