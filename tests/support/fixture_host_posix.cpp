// The fixture host's process and control connection on Linux.
#ifndef _WIN32

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>

#include "support/fixture_host.hpp"

namespace tl::test {

bool running_under_wine() {
  return false;
}

}  // namespace tl::test

namespace tl::test::fixture_host_detail {

Folder make_folder() {
  static std::atomic<int> counter{0};
  auto dir = std::filesystem::temp_directory_path() /
             ("tarvel-fixture-host-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(dir);
  return Folder{dir.string(), dir.string()};
}

bool start(const std::string& exe, const std::string& out, std::string& why_not) {
  std::string flag = "--out";
  std::string program = exe;
  std::string folder = out;
  char* argv[] = {program.data(), flag.data(), folder.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) {
    why_not = exe + ": " + std::strerror(rc);
    return false;
  }
  return true;
}

bool hold_control(std::uint16_t port, std::string& why_not) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    why_not = std::string("the fixture host's control port: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  return true;  // the descriptor stays open until the program ends
}

}  // namespace tl::test::fixture_host_detail

#endif
