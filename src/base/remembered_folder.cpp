/*
 * Keeps the game folder under one registry value name, reading it before a write so that an equal
 * path is not stored again.
 */
#include "base/remembered_folder.hpp"

#include "base/files.hpp"
#include "base/install_log.hpp"
#include "platform/settings_store.hpp"

namespace tl {

namespace {
constexpr const char* kValueName = "GameDir";
}

std::optional<std::string> read_remembered_game_dir() {
  auto value = platform::registry_read(kValueName);
  // The longest accepted value has 4095 bytes; a longer one reads as none.
  if (!value || value->empty() || value->size() >= 4096) return std::nullopt;
  return value;
}

void remember_game_dir(const std::filesystem::path& dir) {
  auto stored = read_remembered_game_dir();
  if (stored && same_path(*stored, dir)) return;
  if (!platform::registry_write(kValueName, path_text(dir))) {
    log_install("папка игры запомнена: " + path_text(dir));
  }
}

void forget_remembered_game_dir() {
  (void)platform::registry_delete(kValueName);
}

}  // namespace tl
