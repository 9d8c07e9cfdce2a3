// Linux: the running program, the environment and the system description.

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/system.hpp"

namespace tl::platform {

std::optional<fs::path> current_exe() {
  std::error_code ec;
  // The error_code overload turns a failure, such as an unmounted /proc, into an empty optional
  // instead of an exception.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

std::string launcher_file_name() {
  return "tarvel-launcher";
}

std::vector<std::string> launcher_companion_files() {
  return {};
}

std::string strip_long_prefix(std::string_view path) {
  return std::string(path);
}

std::string os_label() {
  return "Linux";
}

// A variable that is set but empty comes back as an empty string, not as none.
std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string host_name() {
  // The zeroed buffer and the byte held back keep the name terminated even if gethostname cuts it
  // short.
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

namespace {

// PRETTY_NAME of os-release, unquoted; empty when it cannot be read.
std::string pretty_name() {
  // The second file is tried when the first cannot be opened or has no matching line.
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      std::string value = line.substr(12);
      // The size check stops a lone quote from matching itself; "Debian 12" in quotes becomes
      // Debian 12.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      return value;
    }
  }
  return {};
}

}  // namespace

// Name "Debian 12" and release 6.1.0 give "Debian 12 (6.1.0)"; without a name, just "(6.1.0)".
std::string os_description() {
  std::string text = pretty_name();
  struct utsname uts {};
  if (uname(&uts) == 0 && uts.release[0] != '\0') {
    if (!text.empty()) text += ' ';
    text += "(";
    text += uts.release;
    text += ")";
  }
  return text;
}

}  // namespace tl::platform
