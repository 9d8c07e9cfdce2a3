/*
 * Checks both directions of the bridge between the page and the shell. Text posted by the page
 * goes through read_call, which gives either a call or a refusal, or through read_window_op, which
 * gives an operation name or nothing; both are handed the expected token. Answers and events go
 * back as script text, compared here character for character.
 */
#include "window/bridge_message.hpp"

#include <gtest/gtest.h>

namespace tl::window {
namespace {

// The table below also spells this value out in its "no message" case, and its wrong token differs
// only in the last character, so change them together.
constexpr std::string_view kToken = "5f1c";

// The message is pasted in unquoted, so it has to be JSON text already; that lets a case pass an
// array such as [1,2] as the message.
std::string wrapped(const std::string& message, std::string_view token = kToken) {
  return R"({"token":")" + std::string(token) + R"(","message":)" + message + "}";
}

TEST(BridgeCall, ReadsACallOfThePagesMainFrame) {
  auto read =
      read_call(wrapped(R"({"id":7,"cmd":"check_updates","args":{"mode":"quick"}})"), kToken);
  auto* call = std::get_if<BridgeCall>(&read);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->id, 7u);
  EXPECT_EQ(call->cmd, "check_updates");
  EXPECT_EQ(call->args, Json({{"mode", "quick"}}));
}

// The expected errors fix the order of the checks: token first, then the message being an object,
// then the id, then the command. Text that is not JSON fails at the token step, since no token can
// be read from it.
TEST(BridgeCall, RefusesMessagesTheShellCannotOrMustNotRun) {
  struct Case {
    const char* name;
    std::string text;
    // Only the last two cases carry a usable id, 4 and 5, so only they can be answered. The id
    // 9007199254740993 is 2^53 + 1, which a JavaScript number cannot hold exactly, so an answer
    // could reach the wrong call.
    std::optional<std::uint64_t> answered;  // the id an error answer goes to; none: dropped
    std::string error;
  };
  const Case cases[] = {
      // Another frame (the account site's) posts without the token, or with a guessed one.
      {"no token", R"({"id":1,"cmd":"window_close","args":{}})", std::nullopt,
       "call from outside the page's main frame"},
      {"wrong token", wrapped(R"({"id":1,"cmd":"window_close"})", "5f1d"), std::nullopt,
       "call from outside the page's main frame"},
      {"token of the wrong type", R"({"token":1,"message":{"id":1,"cmd":"x"}})", std::nullopt,
       "call from outside the page's main frame"},
      {"not JSON", "{", std::nullopt, "call from outside the page's main frame"},
      {"not an object", wrapped("[1,2]"), std::nullopt, "a call must be a JSON object"},
      {"no message", R"({"token":"5f1c"})", std::nullopt, "a call must be a JSON object"},
      {"no id", wrapped(R"({"cmd":"bootstrap"})"), std::nullopt,
       "a call needs a positive integer `id`"},
      {"id zero", wrapped(R"({"id":0,"cmd":"bootstrap"})"), std::nullopt,
       "a call needs a positive integer `id`"},
      {"negative id", wrapped(R"({"id":-3,"cmd":"bootstrap"})"), std::nullopt,
       "a call needs a positive integer `id`"},
      {"fractional id", wrapped(R"({"id":1.5,"cmd":"bootstrap"})"), std::nullopt,
       "a call needs a positive integer `id`"},
      {"id as text", wrapped(R"({"id":"1","cmd":"bootstrap"})"), std::nullopt,
       "a call needs a positive integer `id`"},
      {"id beyond JavaScript's exact integers", wrapped(R"({"id":9007199254740993,"cmd":"x"})"),
       std::nullopt, "a call needs a positive integer `id`"},
      {"no command", wrapped(R"({"id":4,"args":{}})"), 4, "missing field `cmd`"},
      {"command not a string", wrapped(R"({"id":5,"cmd":3})"), 5,
       "invalid type: integer `3`, expected a string for `cmd`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_call(c.text, kToken);
    auto* refusal = std::get_if<BridgeRefusal>(&read);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->id, c.answered);
    EXPECT_EQ(refusal->error, c.error);
  }
}

// Here the sent and the expected token are equal, both empty, so a bare comparison would let the
// call through.
TEST(BridgeCall, AShellWithoutATokenAcceptsNothing) {
  auto read = read_call(R"({"token":"","message":{"id":1,"cmd":"bootstrap"}})", "");
  EXPECT_TRUE(std::holds_alternative<BridgeRefusal>(read));
}

TEST(BridgeWindowOp, NeedsTheTokenToo) {
  EXPECT_EQ(read_window_op(wrapped(R"({"op":"drag"})"), kToken), "drag");
  EXPECT_EQ(read_window_op(R"({"op":"drag"})", kToken), std::nullopt);
  // An operation of the wrong type gives an empty result, just as a missing token does.
  EXPECT_EQ(read_window_op(wrapped(R"({"op":4})"), kToken), std::nullopt);
}

TEST(BridgeScripts, AreAsciiJavaScriptThatKeepsTheValues) {
  EXPECT_EQ(settle_script(3, true, Json{{"a", 1}}), R"(window.__tarvel.settle(3,true,{"a":1});)");
  EXPECT_EQ(settle_script(4, false, Json("err.busy")),
            R"(window.__tarvel.settle(4,false,"err.busy");)");
  EXPECT_EQ(settle_script(5, true, Json(nullptr)), "window.__tarvel.settle(5,true,null);");
  // Quotes, line breaks, the line separators JavaScript once refused, and non-ASCII text.
  std::string tricky = "\"</script>\n\xE2\x80\xA8 Папка";
  std::string script = event_script("update:warning", Json(tricky));
  // The loop variable is unsigned because a plain char may be signed, and bytes from 0x80 up would
  // then be negative and pass the check.
  for (unsigned char c : script) EXPECT_LT(c, 0x80);
  EXPECT_EQ(script, R"(window.__tarvel.event("update:warning","\"</script>\n\u2028 )"
                    R"(\u041f\u0430\u043f\u043a\u0430");)");
  // Bytes that are not UTF-8 (a file name) do not stop the event.
  EXPECT_NE(event_script("update:progress", Json{{"file", std::string("a\xff")}}), "");
}

}  // namespace
}  // namespace tl::window
