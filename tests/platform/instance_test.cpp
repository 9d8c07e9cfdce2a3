/*
 * Plays several starts of one application inside the test process, all under the same id, and
 * checks which becomes the primary, which hand their message over and which are refused. The
 * fixture points the environment at a sandbox, so the lock's socket lies in the sandbox's runtime
 * folder. The role a start gets depends on the locks still held, so the order matters: acquire,
 * probe, release, acquire again. Messages reach the test through the callback of the primary, and
 * the inbox is waited on before they are compared.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/instance.hpp"
#include "platform/known_folders.hpp"
#include "support/env_override.hpp"
#include "support/sandbox.hpp"

namespace tl::platform {
namespace {

constexpr const char* kId = "net.tarvel.launcher";

// Collects the messages the primary instance hears.
struct Inbox {
  std::mutex mutex;  // guards messages
  std::condition_variable cv;
  std::vector<std::string> messages;

  // The callback keeps a pointer to this inbox, so the inbox must outlive the lock that may still
  // call it; the test declares it first for that reason.
  std::function<void(std::string)> callback() {
    return [this](std::string m) {
      std::lock_guard lock(mutex);
      messages.push_back(std::move(m));
      cv.notify_all();
    };
  }
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    // After five seconds the wait gives up and returns what has arrived, so a lost message shows
    // as a failed comparison and not as a hang.
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return messages.size() >= count; });
    return messages;
  }
};

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.use(sandbox_); }
  fs::path socket_path() const { return sandbox_.runtime_dir() / (std::string(kId) + "-si.sock"); }

  // Declared before env_ and so destroyed after it: the variables are restored before the sandbox
  // goes.
  test::Sandbox sandbox_;
  test::EnvOverride env_;
};

TEST_F(InstanceLockTest, ASecondStartHandsItsMessageToTheFirst) {
  Inbox inbox;
  auto first = acquire_instance(kId, "unused", inbox.callback());
  ASSERT_EQ(first.role, InstanceRole::kPrimary) << first.error;
  ASSERT_TRUE(first.lock);
#ifndef _WIN32
  struct stat st {};
  // lstat does not follow links, so a link to a socket would fail the check below.
  ASSERT_EQ(lstat(socket_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
  EXPECT_TRUE(instance_running(kId));

  auto second = acquire_instance(kId, "/home/u|/opt/tarvel-launcher|--stdio", {});
  EXPECT_EQ(second.role, InstanceRole::kForwarded);
  EXPECT_FALSE(second.lock);
  auto third = acquire_instance(kId, "/tmp|x", {});
  EXPECT_EQ(third.role, InstanceRole::kForwarded);
  // The probe of instance_running is not a message.
  EXPECT_EQ(inbox.wait_for(2),
            (std::vector<std::string>{"/home/u|/opt/tarvel-launcher|--stdio", "/tmp|x"}));

  first.lock.reset();
#ifndef _WIN32
  EXPECT_FALSE(fs::exists(socket_path()));
#endif
  EXPECT_FALSE(instance_running(kId));
  auto again = acquire_instance(kId, "m", {});
  EXPECT_EQ(again.role, InstanceRole::kPrimary) << again.error;
}

TEST_F(InstanceLockTest, ReplacesTheSocketOfAProcessThatDied) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: Windows releases a dead instance's mutex itself, there is no socket "
                  "file to replace";
#else
  // What a crashed instance leaves: a socket file nobody listens on.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path().c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Closing the descriptor leaves the bound file in place, which is the state a crash leaves.
  close(fd);
  ASSERT_TRUE(fs::exists(socket_path()));
  EXPECT_FALSE(instance_running(kId));

  auto result = acquire_instance(kId, "m", {});
  EXPECT_EQ(result.role, InstanceRole::kPrimary) << result.error;
  EXPECT_TRUE(instance_running(kId));
#endif
}

TEST_F(InstanceLockTest, UsesOnlyAPrivateRuntimeFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: the Windows lock is a named mutex, not a socket in a runtime folder";
#else
  chmod(sandbox_.runtime_dir().c_str(), 0777);
  auto open_folder = acquire_instance(kId, "m", {});
  EXPECT_EQ(open_folder.role, InstanceRole::kUnavailable);
  EXPECT_NE(open_folder.error.find("not a private folder"), std::string::npos);

  // A missing runtime folder is created private.
  fs::path fresh = sandbox_.root() / "fresh-run";
  env_.set("XDG_RUNTIME_DIR", fresh.string());
  auto created = acquire_instance(kId, "m", {});
  EXPECT_EQ(created.role, InstanceRole::kPrimary) << created.error;
  // owner_all is 0700, compared exactly: one bit for group or others fails the test.
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms::owner_all);
#endif
}

}  // namespace
}  // namespace tl::platform
