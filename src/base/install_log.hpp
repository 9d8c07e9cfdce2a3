#pragma once
// The install log: install.log in the folder "Tarvel Launcher" of the user's local application
// data, outside the data folder so it survives moves of the game. One line per entry, the UTC
// time first ("2025-03-07 09:05:01 UTC message"). Shown only inside the support report. Every
// error of the log is ignored. Safe to call from any thread.

#include <filesystem>
#include <string_view>

namespace tl {

std::filesystem::path install_log_path();

// Appends one entry. Before appending, a file over 256 KiB is cut back to its last 64 KiB,
// starting after the first line break of that tail.
void log_install(std::string_view message);

// The same on an explicit file at an explicit time (seconds since 1970), for tests.
void append_log_line(const std::filesystem::path& file, std::string_view message,
                     std::int64_t unix_seconds);

}  // namespace tl
