/*
 * Exercises command lookup, dispatch and the guard for long tasks, using small tables built here
 * as well as the program's real table. Dispatch finds a handler by its exact name, passes it the
 * JSON arguments and turns refusals and exceptions into error results. Access is recorded when a
 * command is registered and queried by name later.
 */
#include "app/command_table.hpp"

#include <gtest/gtest.h>

namespace tl::app {
namespace {

// The probe answers with its decoded arguments joined as path:limit, so a good answer shows that
// both values reached the handler. It returns at the first argument that fails to decode, path
// before limit.
CommandTable table_with_probe() {
  CommandTable t;
  t.add("probe", [](AppState&, const Json& args) -> Result<Json> {
    auto path = json_string(args, "path");
    if (!path) return path.take_error();
    auto limit = json_u32(args, "limit");
    if (!limit) return limit.take_error();
    return Json(*path + ":" + std::to_string(*limit));
  });
  t.add("throws", [](AppState&, const Json&) -> Result<Json> { throw std::runtime_error("boom"); });
  return t;
}

TEST(Dispatch, ArgumentsAreDecodedStrictlyBeforeAnyWork) {
  CommandTable t = table_with_probe();
  AppState state;
  // The too large case is 4294967296, one above the highest 32-bit unsigned value, so it must be
  // refused rather than wrap to 0. An array is refused as a whole, before a field is named.
  struct Case {
    const char* name;
    Json args;
    std::string expected;  // the answer, or the error text
    bool ok;
  } cases[] = {
      {"good", Json{{"path", "/g"}, {"limit", 3}}, "/g:3", true},
      {"missing", Json{{"limit", 3}}, "missing field `path`", false},
      {"wrong type", Json{{"path", 5}, {"limit", 3}},
       "invalid type: integer `5`, expected a string for `path`", false},
      {"negative", Json{{"path", "p"}, {"limit", -1}},
       "invalid value: integer `-1`, expected an unsigned integer for `limit`", false},
      {"too large", Json{{"path", "p"}, {"limit", 4294967296LL}},
       "invalid value: integer `4294967296`, expected u32 for `limit`", false},
      {"float", Json{{"path", "p"}, {"limit", 1.5}},
       "invalid type: floating point `1.5`, expected an unsigned integer for `limit`", false},
      {"not an object", Json::array({1, 2}), "invalid type: sequence, expected a map of arguments",
       false},
  };
  for (const auto& c : cases) {
    auto r = dispatch(t, state, "probe", c.args);
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    EXPECT_EQ(r.ok() ? r->get<std::string>() : r.error().wire(), c.expected) << c.name;
  }
}

TEST(Dispatch, NamesAreExactAndFailuresNeverEscape) {
  CommandTable t = table_with_probe();
  AppState state;
  EXPECT_EQ(dispatch(t, state, "Probe", Json::object()).error(), "unknown command `Probe`");
  // The handler throws instead of returning an error, and the exception's text becomes the error.
  // Null arguments do no harm here, as the handler ignores them.
  EXPECT_EQ(dispatch(t, state, "throws", nullptr).error(), "boom");
}

TEST(TaskGuard, OneLongTaskAtATimeAndTakingClearsCancel) {
  TaskGuard guard;
  // A cancel left over from before must not stop the next task, so a successful take clears the
  // flag.
  guard.request_cancel();
  {
    // The guard stays taken for as long as this value lives; the end of the block releases it,
    // which the busy check below relies on.
    auto first = guard.take();
    ASSERT_TRUE(first);
    EXPECT_FALSE(guard.cancel_flag().load());
    guard.request_cancel();
    auto second = guard.take();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "err.busy");
    EXPECT_TRUE(guard.cancel_flag().load());  // a refused task changes nothing
  }
  EXPECT_FALSE(guard.busy());
  EXPECT_TRUE(guard.take());
}

// A one-shot call beside a running instance runs only what reads; an unknown name and a command
// registered without saying so count as writing.
TEST(CommandTable, OnlyCommandsRegisteredAsReadingReadOnly) {
  CommandTable t;
  // One handler serves all four registrations, so only the way each was added can make the answers
  // differ.
  auto answer = [](AppState&, const Json&) -> Result<Json> { return Json(nullptr); };
  t.add("reads", answer, Access::kReads);
  t.add_quick("quick_reads", answer, Access::kReads);
  t.add("writes", answer);
  t.add_quick("quick_writes", answer);
  EXPECT_TRUE(t.reads_only("reads"));
  EXPECT_TRUE(t.reads_only("quick_reads"));
  EXPECT_TRUE(t.is_quick("quick_reads"));
  EXPECT_FALSE(t.reads_only("writes"));
  EXPECT_FALSE(t.reads_only("quick_writes"));
  EXPECT_FALSE(t.reads_only("unknown"));

  const auto& table = command_table();
  for (const char* name : {"probe_game_dir", "accounts_list", "support_info", "clients_list"}) {
    EXPECT_TRUE(table.reads_only(name)) << name;
  }
  // An unregistered name also counts as writing, so this loop holds whether or not a command is in
  // the table.
  for (const char* name : {"set_game_dir", "save_config", "account_save", "start_update",
                           "move_game", "launch_game", "stop_clients", "update_launcher"}) {
    EXPECT_FALSE(table.reads_only(name)) << name;
  }
}

TEST(CommandTable, KnowsTheCoreCommands) {
  const auto& t = command_table();
  for (const char* name : {"bootstrap", "ui_ready", "window_minimize", "window_close",
                           "save_config", "reset_config"}) {
    EXPECT_NE(t.find(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace tl::app
