#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "platform/platform.hpp"
#include "support/sandbox.hpp"

namespace tl::platform {
namespace {

using namespace std::chrono_literals;

TEST(StartDetached, RunsTheArgumentVectorInANewSessionWithFolderAndEnvironment) {
  test::TempDir dir;
  fs::path work = dir.path() / "work dir";
  fs::create_directories(work);
  fs::path out = dir.path() / "out.txt";
  // The child reports its pid and session id (fields 1 and 6 of /proc/self/stat), its folder,
  // the variable and its one argument, which holds blanks and shell characters untouched.
  std::string script =
      "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat;"
      "printf '%s\\n%s\\n%s\\n%s\\n%s\\n' \"$pid\" \"$sid\" \"$(pwd)\" \"$TL_MARK\" \"$1\" > "
      "\"$0.tmp\";"
      "mv \"$0.tmp\" \"$0\"";
  DetachedCommand command{"/bin/sh",
                          {"-c", script, out.string(), "a b; $(echo no) 'q'"},
                          work,
                          {{"TL_MARK", "mark value"}}};
  ASSERT_FALSE(start_detached(command));

  for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(10ms);
  std::istringstream lines(test::read_text(out));
  std::string pid, sid, cwd, mark, arg;
  std::getline(lines, pid);
  std::getline(lines, sid);
  std::getline(lines, cwd);
  std::getline(lines, mark);
  std::getline(lines, arg);
  EXPECT_FALSE(pid.empty());
  EXPECT_EQ(sid, pid) << "the child leads a session of its own";
  EXPECT_NE(sid, std::to_string(getsid(0)));
  EXPECT_EQ(cwd, work.string());
  EXPECT_EQ(mark, "mark value");
  EXPECT_EQ(arg, "a b; $(echo no) 'q'");
}

TEST(StartDetached, ReportsAProgramThatCannotStart) {
  test::TempDir dir;
  EXPECT_EQ(start_detached({dir.path() / "missing", {}, {}, {}}),
            std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_TRUE(start_detached({"no-such-program-tarvel", {}, {}, {}}));
  EXPECT_TRUE(start_detached({"/bin/sh", {}, dir.path() / "no-such-folder", {}}));
}

}  // namespace
}  // namespace tl::platform
