#include "support/links.hpp"

#ifdef _WIN32
#include <windows.h>

#include <system_error>
#endif

namespace tl::test {

#ifdef _WIN32
namespace {

void make_link(const fs::path& target, const fs::path& link, DWORD flags) {
  // Developer mode (or the privilege) allows links without elevation; wine makes them always.
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(),
                           flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    throw fs::filesystem_error(
        "cannot create a link", target, link,
        std::error_code(static_cast<int>(GetLastError()), std::system_category()));
  }
}

}  // namespace

void make_file_link(const fs::path& target, const fs::path& link) {
  make_link(target, link, 0);
}

void make_directory_link(const fs::path& target, const fs::path& link) {
  make_link(target, link, SYMBOLIC_LINK_FLAG_DIRECTORY);
}
#else
void make_file_link(const fs::path& target, const fs::path& link) {
  fs::create_symlink(target, link);
}

void make_directory_link(const fs::path& target, const fs::path& link) {
  fs::create_directory_symlink(target, link);
}
#endif

}  // namespace tl::test
