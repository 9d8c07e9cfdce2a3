#pragma once
// The support report: a plain text the player pastes into a support request.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tl::tasks {

namespace fs = std::filesystem;

// What the report describes; the caller gathers it.
struct SupportFacts {
  std::string os_label;        // "Linux" (the system's name, as in "Windows: ...")
  std::string os_description;  // the system's own description
  std::string route;           // the connection route in use; "" for plain DNS
  fs::path exe;                // the running executable
  fs::path game_dir;
  fs::path data_dir;
  std::optional<std::string> remembered;  // the remembered game folder, if any
  fs::path log;                           // the install log
};

// The report, every line ended by a line feed:
//   Лаунчер VERSION
//   LABEL: DESCRIPTION
//   Соединение: ROUTE | по DNS
//   Файл лаунчера: EXE
//   Папка игры: GAME (клиент есть | клиента нет)
//   Данные лаунчера: DATA
//   Запомненная папка игры: REMEMBERED | —
//   (empty)
//   Журнал установки (LOG):
//   the last 60 lines of the install log (nothing when it cannot be read)
// Never fails.
std::string support_report(const SupportFacts& facts);

// The last `count` lines of `text` (all of them when fewer); a line feed ends a line, and a final
// one does not start another.
std::vector<std::string_view> last_lines(std::string_view text, std::size_t count);

}  // namespace tl::tasks
