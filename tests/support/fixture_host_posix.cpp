// The fixture host's process and control connection on Linux.
#ifndef _WIN32

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "support/fixture_host.hpp"

namespace tl::test {

bool running_under_wine() {
  return false;
}

}  // namespace tl::test

namespace tl::test::fixture_host_detail {

// The process id and the counter keep folders apart between programs and between calls. Leftovers
// under the same name are removed, since an old host.json would be taken for the new host's. The
// folder itself is not created here.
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
  // argv takes pointers to mutable characters, hence the local copies, and must end in a null
  // pointer.
  char* argv[] = {program.data(), flag.data(), folder.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) {
    // posix_spawn returns its error number, so rc is the one to describe, not errno.
    why_not = exe + ": " + std::strerror(rc);
    return false;
  }
  return true;
}

namespace {
int control_fd = -1;
std::string control_pending;  // bytes read past the last answer's line
}  // namespace

bool hold_control(std::uint16_t port, std::string& why_not) {
  // Close-on-exec keeps programs started later from inheriting the connection; a copy held by one
  // of them would keep the host serving after this program ends.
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
  control_fd = fd;  // stays open until the program ends
  return true;
}

// send may take only part of the line, so the loop advances by what was accepted. MSG_NOSIGNAL
// turns a closed connection into a false return instead of a SIGPIPE that ends the test program.
bool exchange(const std::string& line, std::string& answer) {
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = send(control_fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  std::size_t end;
  // An answer may come in several pieces. With "abc\nde" pending, the answer is "abc" and "de"
  // stays for the next call.
  while ((end = control_pending.find('\n')) == std::string::npos) {
    char buffer[65536];
    ssize_t n = recv(control_fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    control_pending.append(buffer, static_cast<std::size_t>(n));
  }
  answer = control_pending.substr(0, end);
  control_pending.erase(0, end + 1);
  return true;
}

std::string host_path(const std::filesystem::path& path) {
  return std::filesystem::absolute(path).string();
}

}  // namespace tl::test::fixture_host_detail

#endif
