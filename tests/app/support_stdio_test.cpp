// The support report and the open commands through the headless shell. A fake `gio` (or
// `xdg-open`) first on the launcher's PATH records what would have been opened: no real browser,
// mail program or file manager ever starts.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "base/strings.hpp"
#include "platform/system.hpp"
#include "support/launcher_process.hpp"
#include "support/links.hpp"
#include "support/release.hpp"
#include "support/sandbox.hpp"

namespace tl::test {
namespace {

// Drives a launcher installed inside a fake game folder and checks what it answers and what it
// hands to the desktop. The constructor lays out the folders and fills the sandbox's environment;
// a test may then narrow PATH with use_openers and only after that start a StdioSession, which
// takes its environment when constructed. Opened links and folders come back by another path than
// the answers: the fake openers append to one record file, and opened() polls that file. The
// report test instead compares the text of the answer with the paths and the log on disk.
class SupportStdio : public ::testing::Test {
 protected:
  SupportStdio() {
    game_ = sandbox_.root() / "Game";
    fs::create_directories(game_ / "tidal/userdata");
    exe_ = sandbox_.install_launcher(game_ / "launcher");
    // The hosts given here are the ones whose links the open_external cases expect to open; a link
    // to evil.test, which is in neither URL, is expected to fail.
    fs::path config =
        write_server_config(sandbox_.root() / "server.json",
                            Json{{"manifestUrl", "http://patch.tarvel.test/gh/manifest.json"},
                                 {"siteUrl", "https://tarvel.test"}});
    sandbox_.extra["TARVEL_DEV_SERVER_CONFIG"] = config.string();
    sandbox_.extra["OPEN_RECORD"] = record_.string();
  }

  // Puts recording openers named `names` into a folder of their own and makes that folder the
  // launcher's whole PATH.
  void use_openers(const std::vector<std::string>& names) {
    // A new number for each call keeps the openers of an earlier call off the PATH:
    // use_openers({}) after use_openers({"xdg-open"}) yields an empty bin-2, not bin-1 with its
    // script.
    fs::path bin = sandbox_.root() / ("bin-" + std::to_string(++bins_));
    fs::create_directories(bin);
    for (const auto& name : names) {
      write_text(bin / name,
                 "#!/bin/sh\n"
                 "{ printf '%s' \"${0##*/}\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; "
                 "printf '\\n'; } >> \"$OPEN_RECORD\"\n");
      fs::permissions(bin / name, fs::perms(0755), fs::perm_options::replace);
    }
    sandbox_.extra["PATH"] = bin.string();
  }

  // The openers' records so far, once `count` of them have arrived (they run detached).
  std::vector<std::string> opened(std::size_t count) {
    std::vector<std::string> lines;
    // Waits at most about 10 seconds (1000 rounds of 10 ms). On a timeout the lines found so far
    // are returned, so the caller's comparison fails and shows what is missing.
    for (int i = 0; i < 1000; ++i) {
      lines = split(read_text(record_), '\n');
      // The newline that ends the last record leaves an empty piece after the split; counted as a
      // record, it would end the wait one opener too early.
      if (!lines.empty() && lines.back().empty()) lines.pop_back();
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
  }

  Sandbox sandbox_;
  fs::path game_;
  fs::path exe_;
  // Built from sandbox_, so it must stay declared after it; it is also ready before the
  // constructor body puts it into OPEN_RECORD.
  fs::path record_ = sandbox_.root() / "opened.txt";
  int bins_ = 0;
};

TEST_F(SupportStdio, ReportLines) {
  std::string log;
  for (int i = 1; i <= 1000; ++i)
    log += "2025-03-07 09:05:01 UTC строка " + std::to_string(i) + "\n";
  write_text(sandbox_.install_log(), log);
  StdioSession s(exe_, sandbox_.env(), sandbox_.home());
  ASSERT_TRUE(s.call("bootstrap").is_ok());  // remembers the game folder
  auto report = s.call("support_info");
  ASSERT_TRUE(report.is_ok()) << report.err;
  auto lines = split(report.ok->get<std::string>(), '\n');
  // Nine head lines (0 to 8), 60 log lines, and the empty piece after the final newline: 70 in
  // all.
  ASSERT_EQ(lines.size(), 9u + 60u + 1u);
  EXPECT_EQ(lines[0], "Лаунчер 1.2.17");
#ifdef _WIN32
  EXPECT_NE(lines[1].find(platform::os_description()), std::string::npos) << lines[1];
#else
  EXPECT_EQ(lines[1].rfind("Linux: ", 0), 0u) << lines[1];
  // The kernel release is expected in parentheses; uname ends its output with a newline, which has
  // to be trimmed before the search.
  EXPECT_NE(lines[1].find("(" + trim_copy(run_process("/bin/uname", {"-r"}, {}, "/").out) + ")"),
            std::string::npos)
      << lines[1];
#endif
  EXPECT_EQ(lines[2], "Соединение: по DNS");
  EXPECT_EQ(lines[3], "Файл лаунчера: " + exe_.string());
  EXPECT_EQ(lines[4], "Папка игры: " + game_.string() + " (клиент есть)");
  EXPECT_EQ(lines[5], "Данные лаунчера: " + (game_ / "launcher").string());
  EXPECT_EQ(lines[6], "Запомненная папка игры: " + game_.string());
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "Журнал установки (" + sandbox_.install_log().string() + "):");
  // The last 60 lines of the log as it is now (the start added its own lines to the 1000).
  auto log_lines = split(read_text(sandbox_.install_log()), '\n');
  log_lines.pop_back();
  // More than 1000 shows that the start appended to the log and did not replace it, so the tail
  // compared below includes lines of the launcher's own.
  ASSERT_GT(log_lines.size(), 1000u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 9, lines.end() - 1),
            std::vector<std::string>(log_lines.end() - 60, log_lines.end()));
  EXPECT_EQ(lines.back(), "");
}

TEST_F(SupportStdio, OpenCommandsOpenOnlyWhatTheyMay) {
#ifdef _WIN32
  GTEST_SKIP() << "the openers recorded here (gio, xdg-open) are Linux programs; Windows opens "
                  "through ShellExecuteW";
#endif
  // With both openers present, the records expected below name only gio, which fixes the order of
  // preference.
  use_openers({"gio", "xdg-open"});
  fs::create_directories(sandbox_.root() / "Outside");
  // A link that lies inside the game folder but leads out of it: open_path has to judge the
  // target, not the spelling of the path.
  tl::test::make_directory_link(sandbox_.root() / "Outside", game_ / "escape");
  StdioSession s(exe_, sandbox_.env(), sandbox_.home());
  fs::path data = game_ / "launcher";

  struct Case {
    std::string cmd;
    Json args;
    std::string error;  // "" when it opens
  } cases[] = {
      {"open_external", Json{{"url", "mailto:support@tarvel.test"}}, ""},
      {"open_external", Json{{"url", "http://patch.tarvel.test/news.html"}}, ""},
      {"open_external", Json{{"url", "https://tarvel.test/faq"}}, ""},
      {"open_external", Json{{"url", "file:///etc/passwd"}}, "err.badLink"},
      {"open_external", Json{{"url", "javascript:alert(1)"}}, "err.badLink"},
      {"open_external", Json{{"url", "https://user:pw@tarvel.test/"}}, "err.badLink"},
      {"open_external", Json{{"url", "http://evil.test/news.html"}}, "err.badLink"},
      {"open_external", Json::object(), "missing field `url`"},
      {"open_path", Json{{"path", (game_ / "tidal/userdata").string()}}, ""},
      {"open_path", Json{{"path", (game_ / "tidal/../launcher").string()}}, ""},
      {"open_path", Json{{"path", (game_ / "..").string()}}, "err.notClientFolder"},
      {"open_path", Json{{"path", (game_ / "escape").string()}}, "err.notClientFolder"},
      {"open_path", Json{{"path", "/etc"}}, "err.notClientFolder"},
      {"open_graphics_log", Json::object(), "err.noGraphicsLog"},
  };
  for (const auto& c : cases) {
    auto answer = s.call(c.cmd, c.args);
    if (c.error.empty()) {
      // Success is an answer of JSON null; a refused command has no such value and fails here,
      // with its error printed.
      EXPECT_EQ(answer.ok, Json(nullptr)) << c.cmd << " " << c.args << ": " << answer.err;
    } else {
      EXPECT_EQ(answer.err, c.error) << c.cmd << " " << c.args;
    }
  }
  // Some file in the graphics folder is not enough: the command still fails with dxvk.txt alone
  // and succeeds once the client's own log is there.
  write_text(data / "logs/graphics/dxvk.txt", "x");
  EXPECT_EQ(s.call("open_graphics_log").err, "err.noGraphicsLog");
  write_text(data / "logs/graphics/TIDALCLIENT_D3D9.LOG", "x");
  EXPECT_EQ(s.call("open_graphics_log").ok, Json(nullptr));

  // Five cases of the table open something, and open_graphics_log adds the sixth.
  auto records = opened(6);
  // Detached openers may finish in any order, so both lists are sorted before they are compared.
  std::sort(records.begin(), records.end());
  std::vector<std::string> expected{
      "gio [open] [" + data.string() + "/logs/graphics]",
      "gio [open] [" + data.string() + "]",
      "gio [open] [" + (game_ / "tidal/userdata").string() + "]",
      "gio [open] [http://patch.tarvel.test/news.html]",
      "gio [open] [https://tarvel.test/faq]",
      "gio [open] [mailto:support@tarvel.test]",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(records, expected);
}

TEST_F(SupportStdio, XdgOpenStandsInForGioAndAFailureToStartIsPlainText) {
#ifdef _WIN32
  GTEST_SKIP() << "gio and xdg-open are Linux programs; Windows opens through ShellExecuteW";
#endif
  use_openers({"xdg-open"});
  {
    StdioSession s(exe_, sandbox_.env(), sandbox_.home());
    EXPECT_EQ(s.call("open_external", Json{{"url", "https://tarvel.test/"}}).ok, Json(nullptr));
    // Unlike gio, xdg-open gets the link as its only argument, with no "open" before it.
    EXPECT_EQ(opened(1), (std::vector<std::string>{"xdg-open [https://tarvel.test/]"}));
  }
  // An empty folder as the whole PATH leaves no opener to start. The second session is needed
  // because the first was given the old PATH.
  use_openers({});
  StdioSession s(exe_, sandbox_.env(), sandbox_.home());
  // The game folder exists, so the message is about the opener that could not be found, not about
  // the path asked for.
  EXPECT_EQ(s.call("open_path", Json{{"path", game_.string()}}).err, "No such file or directory");
}

}  // namespace
}  // namespace tl::test
