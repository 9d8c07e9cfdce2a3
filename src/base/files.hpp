#pragma once
// File helpers shared by every subsystem. Errors are the system's own text.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"

namespace tl {

namespace fs = std::filesystem;

// The path as shown to the user and sent to the page.
std::string path_text(const fs::path& path);

// The system's text for an error code ("No such file or directory").
std::string error_text(const std::error_code& ec);

Result<std::string> read_file(const fs::path& path);

// Writes `bytes` to `tmp` and renames it over `path`: readers see the old or the new file, never
// a torn one. A failed rename leaves `tmp` behind.
Status write_file_atomic(const fs::path& path, std::string_view bytes, const fs::path& tmp);
// Same, with the sibling temporary file named `path` + ".tmp".
Status write_file_atomic(const fs::path& path, std::string_view bytes);

// The write probe: creates `dir` with its parents, writes ".write-probe" with "ok" into it and
// deletes it again (a failure to delete is ignored). True when the folder is writable.
bool write_probe(const fs::path& dir);

// True when `path` is a regular file / a folder (symbolic links are followed; errors read false).
bool is_file(const fs::path& path);
bool is_folder(const fs::path& path);

// Compares two paths as paths (lexically normalised, trailing separators ignored).
bool same_path(const fs::path& a, const fs::path& b);

// True when `inner` lies strictly inside `outer` (lexical; both made absolute first).
bool is_inside(const fs::path& inner, const fs::path& outer);

// Seconds since 1970-01-01 UTC, 0 for an earlier clock.
std::uint64_t unix_now();

}  // namespace tl
