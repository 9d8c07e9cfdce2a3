#pragma once
// The running program and the system it runs on: the executable's place and file name, the
// environment, the names and descriptions of the system and the host, the user's id, and whether
// the dynamic loader can load a library.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tl::platform {

namespace fs = std::filesystem;

// Full path of the running executable.
std::optional<fs::path> current_exe();
// File name the launcher is installed under beside the game ("tarvel-launcher" here).
std::string launcher_file_name();
// Files that must lie beside the launcher's executable for it to start (the DLLs it is linked
// against on Windows); a copy of the launcher takes them along. None on Linux.
std::vector<std::string> launcher_companion_files();
// Removes an extended-length prefix from a path text (a no-op where there is none).
std::string strip_long_prefix(std::string_view path);
// Name of the operating system in labels such as the device label ("Linux").
std::string os_label();
// One line describing the system for the support report.
std::string os_description();
std::string host_name();

std::optional<std::string> get_env(const char* name);

// The id of the user the launcher runs as.
std::uint32_t current_uid();

// True when the system's dynamic loader can load the shared library `name` (looked up the way
// the loader looks it up); it is unloaded again at once.
bool library_loadable(const std::string& name);

}  // namespace tl::platform
