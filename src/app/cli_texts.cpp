/*
 * Holds the terminal-only texts in two languages and lays them over the built-in catalogue.
 * russian() and english() fill the same keys with the same placeholders, and cli_catalogue joins
 * each set with the page's dictionary through merged. The results are function-local statics,
 * built once on first use even with several threads, so the returned references stay valid while
 * the program runs.
 */
#include "app/cli_texts.hpp"

namespace tl::app {

namespace {

// A key added here belongs in english() too, with the same names in braces, since the callers pass
// one set of values for both languages.
Dictionary russian() {
  Dictionary d;
  d["cli.anotherInstance"] = "Уже запущен другой лаунчер — закройте его и повторите";
  d["cli.dataDir"] = "Папка данных: {dir}";
  d["cli.gameDir"] = "Папка игры: {dir}";
  d["cli.interrupted"] =
      "Остановлено. Скачанные части сохранены — следующее обновление продолжит с них";
  d["cli.launcherOffer"] = "Доступен новый лаунчер: {version}";
  d["cli.noPending"] = "Новых версий на сервере нет";
  d["cli.overlayPending"] = "На сервере новые микропатчи";
  d["cli.pending"] = "На сервере новая версия: {version}";
  d["cli.serverVersion"] = "Версия на сервере: {version}";
  d["cli.toDelete"] = "Лишних файлов к удалению: {n}";
  d["cli.updated"] = "Установлено: {files} ({size}), удалено: {deleted}, за {time}";
  return d;
}

Dictionary english() {
  Dictionary d;
  d["cli.anotherInstance"] = "Another launcher is running — close it and try again";
  d["cli.dataDir"] = "Data folder: {dir}";
  d["cli.gameDir"] = "Game folder: {dir}";
  d["cli.interrupted"] =
      "Stopped. The downloaded parts are kept — the next update carries on from them";
  d["cli.launcherOffer"] = "A new launcher is available: {version}";
  d["cli.noPending"] = "No new release on the server";
  d["cli.overlayPending"] = "New micropatches on the server";
  d["cli.pending"] = "New release on the server: {version}";
  d["cli.serverVersion"] = "Release on the server: {version}";
  d["cli.toDelete"] = "Obsolete files to delete: {n}";
  // {files} and {deleted} come from count_words with the noun included, so the sentence names no
  // files itself.
  d["cli.updated"] = "Installed: {files} ({size}), deleted: {deleted}, in {time}";
  return d;
}

// Works on a copy of `base`; where both hold a key, the text from `extra` wins.
Dictionary merged(const Dictionary& base, const Dictionary& extra) {
  Dictionary out = base;
  for (const auto& [key, text] : extra) out.insert_or_assign(key, text);
  return out;
}

}  // namespace

const Dictionary& cli_texts(Lang lang) {
  static const Dictionary ru = russian();
  static const Dictionary en = english();
  // Every language other than English gets the Russian texts.
  return lang == Lang::kEn ? en : ru;
}

const Catalogue& cli_catalogue() {
  static const Catalogue catalogue = [] {
    const Catalogue& page = builtin_catalogue();
    return Catalogue(merged(page.dictionary(Lang::kRu), cli_texts(Lang::kRu)),
                     merged(page.dictionary(Lang::kEn), cli_texts(Lang::kEn)));
  }();
  return catalogue;
}

}  // namespace tl::app
