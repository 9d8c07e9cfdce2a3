// Linux: the per-user settings store standing for the launcher's registry key. A small file of
// "name=value" lines in $XDG_CONFIG_HOME/Tarvel/Launcher/settings, replaced atomically on every
// write. Values are single lines (folder paths); a value holding a line break is refused.

#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/files.hpp"
#include "platform/settings_store.hpp"
#include "platform/system.hpp"

namespace tl::platform {

namespace {

std::optional<fs::path> store_file() {
  fs::path base;
  auto value = get_env("XDG_CONFIG_HOME");
  if (value && !value->empty() && fs::path(*value).is_absolute()) {
    base = *value;
  } else {
    auto h = get_env("HOME");
    if (!h || h->empty()) return std::nullopt;
    base = fs::path(*h) / ".config";
  }
  return base / "Tarvel" / "Launcher" / "settings";
}

// Reads the store; a missing or garbled file reads as empty (lines without "=" are ignored).
std::map<std::string, std::string> load(const fs::path& file) {
  std::map<std::string, std::string> values;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::error_code save(const fs::path& file, const std::map<std::string, std::string>& values) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return ec;
  std::string text;
  for (const auto& [k, v] : values) text += k + "=" + v + "\n";
  fs::path tmp = file;
  tmp += ".tmp";
  if (auto wec = write_file_synced(tmp, text)) return wec;
  fs::rename(tmp, file, ec);
  return ec;
}

bool valid_name(std::string_view name) {
  return !name.empty() && name.find_first_of("=\n\r") == std::string_view::npos;
}

}  // namespace

std::optional<std::string> registry_read(std::string_view name) {
  auto file = store_file();
  if (!file || !valid_name(name)) return std::nullopt;
  auto values = load(*file);
  auto it = values.find(std::string(name));
  if (it == values.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

std::error_code registry_write(std::string_view name, std::string_view value) {
  auto file = store_file();
  if (!file) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (!valid_name(name) || value.find_first_of("\n\r") != std::string_view::npos) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  auto values = load(*file);
  values[std::string(name)] = std::string(value);
  return save(*file, values);
}

std::error_code registry_delete(std::string_view name) {
  auto file = store_file();
  if (!file || !valid_name(name)) return {};
  auto values = load(*file);
  if (values.erase(std::string(name)) == 0) return {};
  return save(*file, values);
}

}  // namespace tl::platform
