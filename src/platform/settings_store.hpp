#pragma once
// The per-user settings store of the launcher (the registry key on Windows, a small key/value file
// on Linux). Errors are std::error_code (its message() is the system's text).

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tl::platform {

// Reads a value; none when it is missing, unreadable or empty.
std::optional<std::string> registry_read(std::string_view name);
// Writes a value (atomically replacing the store file).
std::error_code registry_write(std::string_view name, std::string_view value);
std::error_code registry_delete(std::string_view name);

}  // namespace tl::platform
