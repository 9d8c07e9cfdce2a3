#pragma once
// Command lines and environment blocks for CreateProcessW.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tl::platform::win {

// One argument quoted so that the C runtime's and CommandLineToArgvW's parsing gives it back
// unchanged: left alone when it has no blank, tab, line feed or double quote (and is not empty);
// otherwise enclosed in double quotes, every double quote escaped with a backslash and the
// backslashes in front of a double quote (or of the closing one) doubled.
std::wstring quote_argument(std::wstring_view argument);
// The program (quoted the same way) followed by the quoted arguments, separated by blanks.
std::wstring command_line(std::wstring_view program, const std::vector<std::string>& args);
// The launcher's environment with `changes` added or replacing variables of the same name
// (names compared without regard to letter case), as a CREATE_UNICODE_ENVIRONMENT block.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& changes);

}  // namespace tl::platform::win
