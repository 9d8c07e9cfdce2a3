#pragma once
// Symbolic links for tests, on every system: the standard library of the Windows build cannot
// make them, so there they are made with CreateSymbolicLinkW. Throws std::filesystem_error when
// the link cannot be made.

#include <filesystem>

namespace tl::test {

namespace fs = std::filesystem;

void make_file_link(const fs::path& target, const fs::path& link);
void make_directory_link(const fs::path& target, const fs::path& link);

}  // namespace tl::test
