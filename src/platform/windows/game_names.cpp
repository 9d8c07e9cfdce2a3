// Windows: the names that stay plain entries of their folder.

#include "platform/windows/game_names.hpp"

#include <array>
#include <cctype>
#include <string>

namespace tl::platform::win {

bool usable_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
        c == '*' || c == '/' || c == '\\') {
      return false;
    }
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  // The device names apply whatever follows a dot, and with blanks before it.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view device : kDevices) {
    if (stem == device) return false;
  }
  if (stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
      stem[3] >= '1' && stem[3] <= '9') {
    return false;
  }
  return true;
}

}  // namespace tl::platform::win
