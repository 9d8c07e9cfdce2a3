#pragma once
// Private per-user files (the key of the secret protector): folders and files only this user can
// read, created without a window in which another user could open them.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/result.hpp"

namespace tl::platform {

namespace fs = std::filesystem;

// Creates `dir` with its missing parents; a folder it creates for `dir` itself gets mode 0700.
// An existing `dir` must be a real folder (not a link) owned by this user; group and other
// permissions are taken away from it.
std::error_code make_private_dir(const fs::path& dir);
// At most `max_bytes` of `path`, but only when it is a regular file (a symbolic link is refused)
// owned by this user with no permission bits for group or others. A missing file gives
// no_such_file_or_directory.
SystemResult<std::string> read_private_file(const fs::path& path, std::size_t max_bytes);
// Creates `path` with mode 0600 holding `bytes`, only when no file of that name exists: the bytes
// are written and flushed to a unique sibling temporary file that is then linked into place, so a
// reader never sees a partial file and a file created meanwhile by someone else is never
// replaced (that case gives file_exists).
std::error_code create_private_file(const fs::path& path, std::string_view bytes);

}  // namespace tl::platform
