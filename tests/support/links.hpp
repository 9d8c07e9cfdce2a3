#pragma once
// Symbolic links for tests, on every system: the standard library of the Windows build cannot
// make them, so there they are made with CreateSymbolicLinkW. Under wine, whose
// CreateSymbolicLinkW makes nothing, they are made as Linux links by /bin/ln (wine starts Linux
// programs): wine shows a Linux link to a folder as a reparse point, but a link to a file as the
// file itself and a dangling link as nothing (links_show_as_links says which). Throws
// std::filesystem_error when the link cannot be made.

#include <filesystem>

namespace tl::test {

namespace fs = std::filesystem;

void make_file_link(const fs::path& target, const fs::path& link);
void make_directory_link(const fs::path& target, const fs::path& link);

// False under wine, where only a link to an existing folder is seen as a link (the reason a test
// of file or dangling links skips there).
bool links_show_as_links();
// Removes `path` with everything in it; a link is removed as itself, never followed (the
// standard library of the Windows build does not know links, and would walk through them).
// Errors are ignored.
void remove_tree(const fs::path& path);
inline constexpr const char* kWineLinks =
    "wine shows a Linux link to a file as the file and a dangling link as nothing, and cannot "
    "make Windows links";

}  // namespace tl::test
