#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "platform/processes.hpp"
#include "support/env_override.hpp"
#include "support/sandbox.hpp"

namespace tl::platform {
namespace {

using namespace std::chrono_literals;

TEST(StartDetached, RunsTheArgumentVectorInANewSessionWithFolderAndEnvironment) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: /bin/sh and /proc; Windows: "
                  "ProcessesWindows.StartsDetachedWithQuotedArgumentsFolderAndEnvironment";
#else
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
#endif
}

TEST(StartDetached, ReportsAProgramThatCannotStart) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: /bin/sh; Windows: "
                  "ProcessesWindows.StartsDetachedWithQuotedArgumentsFolderAndEnvironment";
#else
  test::TempDir dir;
  EXPECT_EQ(start_detached({dir.path() / "missing", {}, {}, {}}),
            std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_TRUE(start_detached({"no-such-program-tarvel", {}, {}, {}}));
  EXPECT_TRUE(start_detached({"/bin/sh", {}, dir.path() / "no-such-folder", {}}));
#endif
}

#ifndef _WIN32
// A descriptor without close-on-exec, as the launcher may have inherited one from its parent.
class StrayDescriptor {
 public:
  static constexpr int kNumber = 250;
  StrayDescriptor() {
    int fd = ::open("/dev/null", O_RDONLY);
    EXPECT_EQ(::dup2(fd, kNumber), kNumber);
    ::close(fd);
  }
  ~StrayDescriptor() { ::close(kNumber); }
};

// The descriptor numbers a child listed (one per line), once its report file appears.
std::vector<std::string> listed_descriptors(const fs::path& report) {
  for (int i = 0; i < 500 && !fs::exists(report); ++i) std::this_thread::sleep_for(10ms);
  std::istringstream lines(test::read_text(report));
  std::vector<std::string> out;
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}
#endif

TEST(DetachedChildren, HoldOnlyTheirStandardStreams) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: descriptors in /proc; Windows children inherit no handle "
                  "(bInheritHandles is FALSE)";
#else
  StrayDescriptor stray;
  test::TempDir dir;
  // Lists the descriptors of the shell that runs it ($$), then publishes the list at "$1".
  const std::string list = "ls /proc/$$/fd > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"";

  // The shell may hold descriptors of its own (a script, a saved stream); none of the launcher's.
  auto expect_standard_streams_only = [](const std::vector<std::string>& fds) {
    for (const char* standard : {"0", "1", "2"}) {
      EXPECT_EQ(std::count(fds.begin(), fds.end(), standard), 1) << standard;
    }
    EXPECT_EQ(std::count(fds.begin(), fds.end(), std::to_string(StrayDescriptor::kNumber)), 0);
  };

  fs::path detached = dir.path() / "detached.txt";
  ASSERT_FALSE(start_detached({"/bin/sh", {"-c", list, "sh", detached.string()}, {}, {}}));
  expect_standard_streams_only(listed_descriptors(detached));

  // The desktop opener: a "gio" of the test's own, first on PATH.
  fs::path bin = dir.path() / "bin";
  test::write_text(bin / "gio", "#!/bin/sh\nshift\n" + list + "\n");
  fs::permissions(bin / "gio", fs::perms::owner_all);
  test::EnvOverride env;
  env.set("PATH", bin.string() + ":/usr/bin:/bin");
  fs::path opened = dir.path() / "opened.txt";
  ASSERT_FALSE(open_with_desktop(opened.string()));
  expect_standard_streams_only(listed_descriptors(opened));
#endif
}

}  // namespace
}  // namespace tl::platform
