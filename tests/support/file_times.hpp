#pragma once
// A file's last write time, read and set exactly (the standard library of the Windows build
// reads and sets it in whole seconds only). Throws std::filesystem_error on failure.

#include <filesystem>

namespace tl::test {

namespace fs = std::filesystem;

fs::file_time_type write_time(const fs::path& path);
void set_write_time(const fs::path& path, fs::file_time_type when);

}  // namespace tl::test
