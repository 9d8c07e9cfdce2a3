/*
 * Pins the support report's exact text and the rule for taking the last lines of a log. One set of
 * facts is filled in and compared whole, then altered in place to reach the wording for absent
 * values. A table of short strings covers line counting on its own.
 */
#include "tasks/support.hpp"

#include <gtest/gtest.h>

#include "base/strings.hpp"
#include "support/sandbox.hpp"

namespace tl::tasks {
namespace {

using test::write_text;

TEST(SupportReport, HasItsLinesAndTheLast60LinesOfTheInstallLog) {
  test::TempDir dir;
  fs::path game = dir.path() / "Game";
  // The only thing created inside Game, and enough for the report to say that the client is there.
  fs::create_directories(game / "tidal");
  std::string log_text;
  for (int i = 1; i <= 1000; ++i) {
    log_text += "2025-03-07 09:05:01 UTC строка " + std::to_string(i) + "\n";
  }
  write_text(dir.path() / "install.log", log_text);

  SupportFacts facts;
  facts.os_label = "Linux";
  facts.os_description = "Debian GNU/Linux 12 (bookworm) (6.1.0-18-amd64)";
  facts.route = "mirror-eu";
  facts.exe = game / "launcher/tarvel-launcher";
  facts.game_dir = game;
  facts.data_dir = game / "launcher";
  facts.remembered = game.string();
  facts.log = dir.path() / "install.log";

  std::vector<std::string> expected = {
      "Лаунчер 1.2.17",
      "Linux: Debian GNU/Linux 12 (bookworm) (6.1.0-18-amd64)",
      "Соединение: mirror-eu",
      "Файл лаунчера: " + facts.exe.string(),
      "Папка игры: " + game.string() + " (клиент есть)",
      "Данные лаунчера: " + facts.data_dir.string(),
      "Запомненная папка игры: " + game.string(),
      "",
      "Журнал установки (" + facts.log.string() + "):",
  };
  // Sixty lines out of 1000 start at 1000 - 60 + 1 = 941.
  for (int i = 941; i <= 1000; ++i) {
    expected.push_back("2025-03-07 09:05:01 UTC строка " + std::to_string(i));
  }
  EXPECT_EQ(support_report(facts), join(expected, "\n") + "\n");

  // No route, no client, nothing remembered, no log.
  facts.route.clear();
  facts.game_dir = dir.path() / "Empty";
  facts.remembered.reset();
  facts.log = dir.path() / "missing.log";
  auto lines = split(support_report(facts), '\n');
  // Splitting leaves an empty piece after the final line feed, hence ten, and a missing log adds
  // nothing below its heading. The assertion stops the test before the indexing below could run
  // past the end.
  ASSERT_EQ(lines.size(), 10u);  // nine lines, each ended by a line feed
  EXPECT_EQ(lines[2], "Соединение: по DNS");
  EXPECT_EQ(lines[4], "Папка игры: " + facts.game_dir.string() + " (клиента нет)");
  EXPECT_EQ(lines[6], "Запомненная папка игры: —");
  EXPECT_EQ(lines[8], "Журнал установки (" + facts.log.string() + "):");
  EXPECT_EQ(lines[9], "");
}

// A line feed ends a line rather than starting another, so "\n" is one empty line and "" is none.
// Text after the last line feed still counts: "a\nb\nc" with a count of 2 gives "b" and "c", just
// as it does with a closing line feed.
TEST(LastLines, CountsLinesEndedByLineFeeds) {
  struct Case {
    std::string text;
    std::size_t count;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 60, {}},
      {"\n", 60, {""}},
      {"a\nb\nc\n", 2, {"b", "c"}},
      {"a\nb\nc", 2, {"b", "c"}},
      {"a\n\nc\n", 60, {"a", "", "c"}},
      {"\nb\n", 60, {"", "b"}},
      {"a\nb\n", 0, {}},
  };
  for (const auto& c : cases) {
    auto got = last_lines(c.text, c.count);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.lines) << c.text;
  }
}

}  // namespace
}  // namespace tl::tasks
