/*
 * Builds the support report from facts gathered by the caller, reading only the install log itself
 * and appending the tail that last_lines cuts from it.
 */
#include "tasks/support.hpp"

#include "base/files.hpp"
#include "base/folders.hpp"
#include "base/version.hpp"

namespace tl::tasks {

namespace {

constexpr std::size_t kLogLines = 60;

}  // namespace

// The views point into text, which must outlive them.
std::vector<std::string_view> last_lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  if (text.empty() || count == 0) return lines;
  // Only one line feed is dropped: "a\n\n" gives "a" and an empty line.
  if (text.back() == '\n') text.remove_suffix(1);
  std::size_t end = text.size();
  while (lines.size() < count) {
    // end is 0 when the text starts with a line feed; end - 1 would then wrap, and one empty first
    // line is still to be added.
    std::size_t lf = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    std::size_t begin = lf == std::string_view::npos ? 0 : lf + 1;
    lines.push_back(text.substr(begin, end - begin));
    if (lf == std::string_view::npos) break;
    end = lf;
  }
  // Lines were collected from the last to the first, so they are turned round here.
  return {lines.rbegin(), lines.rend()};
}

std::string support_report(const SupportFacts& facts) {
  std::string out;
  auto line = [&out](std::string_view text) {
    out += text;
    out += '\n';
  };
  line(std::string("Лаунчер ") + kLauncherVersion);
  line(facts.os_label + ": " + facts.os_description);
  line("Соединение: " + (facts.route.empty() ? std::string("по DNS") : facts.route));
  line("Файл лаунчера: " + path_text(facts.exe));
  line("Папка игры: " + path_text(facts.game_dir) + " (" +
       (is_client_folder(facts.game_dir) ? "клиент есть" : "клиента нет") + ")");
  line("Данные лаунчера: " + path_text(facts.data_dir));
  line("Запомненная папка игры: " + facts.remembered.value_or("—"));
  line("");
  line("Журнал установки (" + path_text(facts.log) + "):");
  if (auto log = read_file(facts.log)) {
    for (std::string_view entry : last_lines(*log, kLogLines)) line(entry);
  }
  return out;
}

}  // namespace tl::tasks
