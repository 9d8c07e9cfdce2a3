#pragma once
// Names of files and folders that Windows takes as what they say.

#include <string_view>

namespace tl::platform::win {

// False for a name Windows would read as something other than a plain entry of its folder: empty,
// "." or "..", a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension),
// a name with a stream part ("a.exe:stream"), a trailing dot or blank (Windows drops them, so
// "a." names "a"), a separator, or a character Windows refuses in names (< > " | ? * and control
// characters).
bool usable_name(std::string_view name);

}  // namespace tl::platform::win
