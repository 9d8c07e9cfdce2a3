#include "base/install_log.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <regex>

#include "support/sandbox.hpp"

namespace tl {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

constexpr std::int64_t kStamp = 1741338301;  // 2025-03-07 09:05:01 UTC

TEST(InstallLog, AppendsUtcLinesAndCreatesTheFolder) {
  TempDir dir;
  auto file = dir.path() / "Tarvel Launcher" / "install.log";
  append_log_line(file, "первая", kStamp);
  append_log_line(file, "second", kStamp + 3600);
  EXPECT_EQ(read_text(file), "2025-03-07 09:05:01 UTC первая\n2025-03-07 10:05:01 UTC second\n");
}

TEST(InstallLog, CutsALargeLogToItsTailAtALineBoundary) {
  TempDir dir;
  auto file = dir.path() / "install.log";
  // 300 KiB of numbered lines of varying length, so the cut point falls inside a line.
  std::string text;
  for (int i = 0; text.size() < 300 * 1024; ++i) {
    text += "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), 'x') + "\n";
  }
  write_text(file, text);
  append_log_line(file, "after the cut", kStamp);

  std::string after = read_text(file);
  const std::string added = "2025-03-07 09:05:01 UTC after the cut\n";
  ASSERT_GT(after.size(), added.size());
  std::string kept = after.substr(0, after.size() - added.size());
  EXPECT_EQ(after.substr(kept.size()), added);
  EXPECT_LT(kept.size(), 65536u);
  EXPECT_GT(kept.size(), 60000u);
  // What was kept is the end of the old file and starts right after one of its line breaks.
  ASSERT_EQ(text.compare(text.size() - kept.size(), kept.size(), kept), 0);
  EXPECT_EQ(text[text.size() - kept.size() - 1], '\n');
  EXPECT_TRUE(std::regex_search(kept, std::regex("^line [0-9]+x*\n")));
}

// A cut that cannot be written out (here: a file-size limit below the kept tail, in a child
// process) must not lose the log: it stays whole.
TEST(InstallLog, ACutThatFailsKeepsTheWholeLog) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: the failing write comes from a POSIX file-size limit (setrlimit), "
                  "which Windows has no counterpart of";
#else
  TempDir dir;
  auto file = dir.path() / "install.log";
  std::string text;
  for (int i = 0; text.size() < 300 * 1024; ++i) text += "line " + std::to_string(i) + "\n";
  write_text(file, text);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    rlimit limit{16384, 16384};
    setrlimit(RLIMIT_FSIZE, &limit);
    append_log_line(file, "m", kStamp);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_text(file), text);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "install.log.tmp"));
#endif
}

TEST(InstallLog, LeavesALogOfAtMost256KiBWhole) {
  TempDir dir;
  auto file = dir.path() / "install.log";
  std::string text(262143, 'a');
  text += '\n';
  write_text(file, text);
  append_log_line(file, "m", kStamp);
  EXPECT_EQ(read_text(file).size(), 262144u + 26u);
}

}  // namespace
}  // namespace tl
