#pragma once
// Helpers of the Windows platform files: UTF-8 and UTF-16 text, the system's error codes as
// portable ones, the extended-length path form and owned handles.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/windows/unique_handle.hpp"

namespace tl::platform::win {

namespace fs = std::filesystem;

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// A Win32 error code as an error_code. The codes that have a portable meaning (missing file,
// access denied, file exists, disk full, ...) compare equal to their std::errc; the message is
// the system's text.
std::error_code error_from(DWORD code);
// error_from(GetLastError()).
std::error_code last_error();

// The path in the form the wide file functions take whole: absolute, with "\" separators and the
// "\\?\" prefix ("\\?\UNC\" for a share) when it is longer than MAX_PATH allows; a path that
// has a prefix already, or names a device, is left alone.
std::wstring file_api_path(const fs::path& path);

// Where several launchers run side by side (tests, with the development overrides built in):
// "-" + TARVEL_DEV_INSTANCE_ID when that is set, added to the names of the one-instance lock and
// of the token pipe. Empty otherwise, and always in a release build.
std::wstring dev_instance_suffix();

// The attributes of an open file or folder (FILE_ATTRIBUTE_*), from its basic information alone.
// GetFileInformationByHandle gives them too, but also asks the volume for its serial number: a
// question to the volume's driver on every call (under wine a round trip of milliseconds to its
// mount manager), where the attributes are a plain query of the file.
std::optional<DWORD> attributes_of(HANDLE h);

// The value of a string registry value; none when it is missing, not a string or empty.
std::optional<std::wstring> registry_string(HKEY root, const wchar_t* key, const wchar_t* value);

}  // namespace tl::platform::win
