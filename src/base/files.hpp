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
// Like write_file_atomic, for a file only this user may read: `tmp` is made afresh with mode 0600
// (a stale one is removed first, whatever its permissions), so the file renamed into place never
// has wider permissions, even where an older file had them.
Status write_private_file_atomic(const fs::path& path, std::string_view bytes, const fs::path& tmp);

// Copies `from` to the sibling temporary file `path` + ".tmp", gives it `mode` and renames it over
// `path`: a program running from `path` keeps its file and readers never see half a copy. A
// temporary file an interrupted run left is removed first (the Windows build's standard library
// refuses to copy over an existing file even when told to replace it); a failure removes it too.
// The system's error, if any.
std::error_code copy_file_atomic(const fs::path& from, const fs::path& path, unsigned mode);

// The write probe: creates `dir` with its parents, writes ".write-probe" with "ok" into it and
// deletes it again (a failure to delete is ignored). True when the folder is writable.
bool write_probe(const fs::path& dir);

// True when `path` is a regular file / a folder (symbolic links are followed; errors read false).
bool is_file(const fs::path& path);
bool is_folder(const fs::path& path);

// Compares two paths as paths (lexically normalised, trailing separators ignored).
bool same_path(const fs::path& a, const fs::path& b);

// A folder the player typed, made absolute: an absolute text is kept as it is (in the system's
// own separators), a relative one is taken from the working folder now (and lexically
// normalised). Error: the system's text when the working folder cannot be read.
Result<fs::path> absolute_folder(const std::string& text);

// `path` made absolute, with every link and junction on the part of it that exists resolved as
// the file system names it (the rest appended as written), lexically normalised: the form in
// which places are compared. The standard library cannot resolve links on every system.
fs::path resolved_form(const fs::path& path);

// True when `inner` lies strictly inside `outer` (lexical; both made absolute first).
bool is_inside(const fs::path& inner, const fs::path& outer);

// Seconds since 1970-01-01 UTC, 0 for an earlier clock.
std::uint64_t unix_now();

}  // namespace tl
