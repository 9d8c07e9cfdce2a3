// The headless shell's process rules: one instance per user, window_close, and plain answers
// for requests the command surface cannot take.

#include "app/launcher_fixture.hpp"

namespace tl::test {
namespace {

// The first session stays open until the last step because the middle results depend on it: while
// it runs, a second start and a changing call must both give way. Only after it has finished is
// the same changing call expected to succeed.
TEST_F(LauncherTest, ASecondStartHandsOverAndEndsQuietly) {
  fs::path exe = sandbox_.install_launcher(sandbox_.home() / "Downloads");
  auto first = start(exe);
  bootstrap(*first);

  // The request on standard input is one a serving launcher would answer, so the empty output
  // below shows that this process served nothing. Exit code 0 means that handing over counts as
  // success.
  auto second = run_process(exe, {"--stdio"}, sandbox_.env(), sandbox_.home(),
                            "{\"id\":1,\"cmd\":\"bootstrap\"}\n", std::chrono::seconds(20));
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, "");

  // A one-shot call is never handed over: it reads beside the running instance, and refuses to
  // change anything behind its back.
  fs::path wanted = sandbox_.root() / "New Game";
  const std::string probe_args = dump_json(Json{{"path", wanted.string()}});
  const std::string change_args = dump_json(Json{{"dir", wanted.string()}});
  auto probe =
      run_process(exe, {"call", "probe_game_dir", probe_args}, sandbox_.env(), sandbox_.home());
  EXPECT_EQ(probe.exit_code, 0) << probe.err;
  EXPECT_NE(probe.out.find("\"exists\":false"), std::string::npos) << probe.out;
  auto change =
      run_process(exe, {"call", "set_game_dir", change_args}, sandbox_.env(), sandbox_.home());
  EXPECT_EQ(change.exit_code, 1);
  // The whole output is compared, line break included, so the refusal must be the only thing
  // printed. The missing folder afterwards shows that it came before any work on disk.
  EXPECT_EQ(change.out,
            "{\"err\":\"another launcher is running: close it before running `set_game_dir`\"}\n");
  EXPECT_FALSE(fs::exists(wanted));

  EXPECT_TRUE(first->call("bootstrap").is_ok());
  EXPECT_EQ(first->finish(), 0);

  // With the first one gone, the same call runs.
  auto alone =
      run_process(exe, {"call", "set_game_dir", change_args}, sandbox_.env(), sandbox_.home());
  EXPECT_EQ(alone.exit_code, 0) << alone.out << alone.err;
  // `change_args` is the same string that was refused above, so the first launcher's end is what
  // makes the difference.
  EXPECT_EQ(alone.out, dump_json(Json{{"ok", wanted.string()}}) + "\n");
}

TEST_F(LauncherTest, WindowCloseEndsTheProcessAndTheNextStartServes) {
  fs::path exe = sandbox_.install_launcher(sandbox_.home() / "Downloads");
  auto session = start(exe);
  auto closed = session->call("window_close");
  ASSERT_TRUE(closed.is_ok()) << closed.err;
  EXPECT_EQ(*closed.ok, Json(nullptr));
  EXPECT_EQ(session->wait_exit(std::chrono::seconds(10)), 0);

  // The closed instance left its lock behind without cleaning up; the next start takes it over.
  auto next = start(exe);
  EXPECT_TRUE(next->call("bootstrap").is_ok());
  EXPECT_EQ(next->finish(), 0);
}

TEST_F(LauncherTest, AnswersBadRequestsWithPlainMessages) {
  fs::path exe = sandbox_.install_launcher(sandbox_.home() / "Downloads");
  auto session = start(exe);
  struct Case {
    std::string request;
    std::string error;
  };
  // The cases go from the outside in: the command name (matched with its case), the type of
  // `args`, a missing field, a field of the wrong type, and last a blank folder, which has the
  // right type and gets an error code instead of a sentence.
  const Case cases[] = {
      {R"({"id":1,"cmd":"no_such_command"})", "unknown command `no_such_command`"},
      {R"({"id":2,"cmd":"Bootstrap"})", "unknown command `Bootstrap`"},
      {R"({"id":3,"cmd":"probe_game_dir","args":[1,2]})",
       "invalid type: sequence, expected a map of arguments"},
      {R"({"id":4,"cmd":"set_game_dir","args":"x"})",
       "invalid type: string \"x\", expected a map of arguments"},
      {R"({"id":5,"cmd":"probe_game_dir","args":{}})", "missing field `path`"},
      {R"({"id":6,"cmd":"probe_game_dir","args":{"path":5}})",
       "invalid type: integer `5`, expected a string for `path`"},
      {R"({"id":7,"cmd":"finish_install","args":{"startMenu":"yes"}})",
       "invalid type: string \"yes\", expected a boolean for `startMenu`"},
      {R"({"id":8,"cmd":"set_game_dir","args":{"dir":"  "}})", "err.noDir"},
  };
  for (const auto& c : cases) {
    session->send_raw(c.request);
    // The id is taken from the request itself, so each answer is matched to its own case even if
    // other lines arrive in between.
    auto id = parse_json(c.request).value()["id"];
    Json line = session->wait_line_with_id(id);
    // An answer without `err` reads as an empty string here, so a request that unexpectedly
    // succeeds fails the comparison.
    EXPECT_EQ(line.value("err", ""), c.error) << c.request;
  }
  EXPECT_TRUE(session->call("bootstrap").is_ok());
  EXPECT_EQ(session->finish(), 0);
  // The same session took all eight bad requests; none of them may lead to the configuration being
  // set aside as broken.
  EXPECT_FALSE(
      fs::exists(sandbox_.home() / "Downloads" / "launcher" / "data" / "config.json.broken"));
}

}  // namespace
}  // namespace tl::test
