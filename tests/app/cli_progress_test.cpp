// How the command-line verbs render progress payloads and their own texts.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "app/cli_progress.hpp"
#include "app/cli_texts.hpp"

namespace tl::app {
namespace {

// The numeric arguments follow the order of the keys below. Six of them share one unsigned type,
// so a swapped pair still compiles and shows up only as a wrong expected line.
Json payload(std::string phase, std::string file, std::string detail, std::uint64_t files_done,
             std::uint64_t files_total, std::uint64_t bytes_done, std::uint64_t bytes_total,
             std::uint64_t speed, std::uint64_t eta, double percent) {
  Json p = Json::object();
  p["phase"] = phase;
  p["file"] = file;
  p["detail"] = detail;
  p["filesDone"] = files_done;
  p["filesTotal"] = files_total;
  p["bytesDone"] = bytes_done;
  p["bytesTotal"] = bytes_total;
  p["speed"] = speed;
  p["eta"] = eta;
  p["percent"] = percent;
  return p;
}

TEST(CliProgress, LinesShowWhatEachPhaseKnows) {
  const Catalogue& c = cli_catalogue();
  struct Case {
    Json payload;
    Lang lang;
    std::string line;
  };
  // Sizes step by 1024: 1572864 bytes is 1.5 MB and a speed of 524288 is 512.0 KB/s. Parts with
  // nothing to say drop out, such as a zero speed, a zero time left or an empty file name. The
  // number after the bar in detail.retry|2 fills the retry text. A percent of 99.99 is cut to 99,
  // not rounded, so the line does not claim 100% early. The done, cancelled, idle and error phases
  // give an empty line.
  const Case cases[] = {
      {payload("scan", "", "", 12, 30, 0, 0, 0, 0, 40.0), Lang::kEn,
       "Checking game files… 40% · Checked 12 of 30"},
      {payload("download", "tidal/data/a.pck", "", 2, 5, 1572864, 3145728, 524288, 3, 50.0),
       Lang::kEn,
       "Download 50% · 1.5 MB / 3.0 MB · 512.0 KB/s · 0:03 left · File 2 of 5 · tidal/data/a.pck"},
      {payload("download", "a.pck", "detail.retry|2", 0, 1, 0, 10, 0, 0, 0.0), Lang::kRu,
       "Загрузка 0% · 0 B / 10 B · Файл 0 из 1 · a.pck · "
       "Связь прервалась — пробуем ещё раз (2 из 3)"},
      {payload("download", "", "", 0, 1, 5, 10, 0, 0, 99.99), Lang::kEn,
       "Download 99% · 5 B / 10 B · File 0 of 1"},
      {payload("apply", "old.dll", "", 0, 0, 0, 0, 0, 0, 0.0), Lang::kEn,
       "Applying the update… · old.dll"},
      {payload("done", "", "2.0 KB", 1, 1, 1, 1, 0, 0, 100.0), Lang::kRu, ""},
      {payload("cancelled", "", "", 0, 1, 0, 1, 0, 0, 0.0), Lang::kEn, ""},
      {payload("idle", "", "", 0, 0, 0, 0, 0, 0, 0.0), Lang::kEn, ""},
      {payload("error", "", "", 0, 0, 0, 0, 0, 0, 0.0), Lang::kEn, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(dump_json(k.payload));
    EXPECT_EQ(progress_line(k.payload, k.lang, c), k.line);
  }
  // Odd members (missing, wrong type, out of range) give a line, not a crash.
  Json odd = Json::object();
  odd["phase"] = "download";
  // 250.5 is held to 100. With no usable byte or file counts, those parts are left out and only
  // the phase and the percentage remain.
  odd["percent"] = 250.5;
  odd["bytesDone"] = "many";
  EXPECT_EQ(progress_line(odd, Lang::kEn, c), "Download 100%");
}

TEST(CliProgress, FitColumnsCutsByCharacters) {
  struct Case {
    std::string text;
    std::size_t columns;
    std::string fitted;
  };
  // The ellipsis takes one of the columns: seven letters in six columns keep five. A Cyrillic
  // letter is two bytes in UTF-8, so counting bytes would cut the eight-letter word that fits
  // exactly. A space left before the ellipsis goes too, which is why "ab cd" in four columns
  // becomes "ab…". Zero columns give an empty text.
  const Case cases[] = {
      {"abcdef", 6, "abcdef"}, {"abcdefg", 6, "abcde…"},    {"Загрузка 50%", 5, "Загр…"},
      {"ab cd", 4, "ab…"},     {"Загрузка", 8, "Загрузка"}, {"ab", 1, "…"},
      {"ab", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_columns(c.text, c.columns), c.fitted) << c.text;
}

TEST(CliProgress, TerminalRedrawsOneLineAndClearsItForMessages) {
  std::ostringstream out;
  ProgressStyle style;
  style.terminal = true;
  // The expected lines fit 19 characters, not 20, so the last column stays free. The first 18
  // characters of "Download 0% · 0 B / 100 B" end in a space, which is dropped before the ellipsis
  // is added.
  style.columns = 20;
  ProgressPrinter printer(out, style, Lang::kEn, cli_catalogue());
  printer.show(payload("download", "tidal/data/a.pck", "", 0, 5, 0, 100, 0, 0, 0.0));
  printer.show(payload("download", "", "", 1, 5, 50, 100, 0, 0, 50.0));
  printer.print(out, "Update complete");
  // The message has already cleared the progress line, so closing adds nothing, and the 60% shown
  // after it leaves no trace in the output.
  printer.close();
  printer.show(payload("download", "", "", 1, 5, 50, 100, 0, 0, 60.0));
  EXPECT_EQ(out.str(),
            "\rDownload 0% · 0 B…\x1b[K"
            "\rDownload 50% · 50…\x1b[K"
            "\r\x1b[KUpdate complete\n");
}

TEST(CliProgress, PlainOutputWritesOneLinePerPhaseThenAtMostOnePerInterval) {
  std::ostringstream out;
  ProgressStyle style;
  // An hour cannot pass during the test, so a new phase is the only thing that can bring out
  // another line.
  style.plain_interval = std::chrono::hours(1);
  ProgressPrinter printer(out, style, Lang::kEn, cli_catalogue());
  // Idle renders as an empty text, and no blank line is written for it.
  printer.show(payload("idle", "", "", 0, 0, 0, 0, 0, 0, 0.0));
  printer.show(payload("scan", "", "", 0, 2, 0, 0, 0, 0, 0.0));
  printer.show(payload("scan", "", "", 1, 2, 0, 0, 0, 0, 50.0));
  printer.show(payload("download", "", "", 0, 1, 0, 10, 0, 0, 0.0));
  printer.show(payload("download", "", "", 0, 1, 5, 10, 0, 0, 50.0));
  // Closing does not write out the 50% line that the interval held back.
  printer.close();
  EXPECT_EQ(out.str(),
            "Checking game files… 0% · Checked 0 of 2\n"
            "Download 0% · 0 B / 10 B · File 0 of 1\n");
}

// A set ignores order and repeats, so a translation may move a placeholder around in its sentence.
std::set<std::string> placeholders(const std::string& text) {
  std::set<std::string> names;
  static const std::regex placeholder(R"(\{([A-Za-z0-9]+)\})");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder);
       it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

// The terminal's own texts exist in both languages with the same placeholders, and none of them
// hides a text of the page's catalogue.
TEST(CliTexts, BothLanguagesMatchAndStayOutOfThePageCatalogue) {
  const Dictionary& ru = cli_texts(Lang::kRu);
  const Dictionary& en = cli_texts(Lang::kEn);
  // Equal sizes, together with finding each Russian key in the English texts below, prove that
  // both hold the same keys without a second loop.
  ASSERT_EQ(ru.size(), en.size());
  for (const auto& [key, ru_text] : ru) {
    SCOPED_TRACE(key);
    EXPECT_EQ(key.rfind("cli.", 0), 0u);
    auto en_text = en.find(key);
    // This has to stop the test, because the next line reads through the iterator.
    ASSERT_NE(en_text, en.end());
    EXPECT_EQ(placeholders(ru_text), placeholders(en_text->second));
    EXPECT_FALSE(builtin_catalogue().find(Lang::kRu, key).has_value());
  }
}

}  // namespace
}  // namespace tl::app
