#pragma once

// The message catalogue: the Russian and English dictionaries of every text the launcher shows,
// the look-up with fall-back, the formatting of error strings ("err.key|arg1|arg2"), and the small
// text helpers (count words, grouped numbers, durations; human sizes are base/strings.hpp's). The
// page renders from the same dictionary files; the command-line verbs render through this header.
//
// Nothing here throws except on allocation failure. A Catalogue is immutable after loading, so
// one instance may be read from any number of threads.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tl {

enum class Lang { kRu, kEn };

// "en" selects English; every other code ("ru", "", "de", ...) selects Russian.
[[nodiscard]] Lang lang_from_code(std::string_view code) noexcept;

// Key → text, in key order.
using Dictionary = std::map<std::string, std::string, std::less<>>;

// Values for named placeholders: the name without braces and the text that replaces "{name}".
using NamedValues = std::vector<std::pair<std::string, std::string>>;

// Parses a flat JSON object whose values are all strings. Anything else (not JSON, another root
// type, a value that is not a string) gives nullopt.
[[nodiscard]] std::optional<Dictionary> parse_dictionary(std::string_view json_text);

// Replaces every "{name}" whose name has a value (the first pair with that name wins) in one pass
// over `text`: text inserted from a value is never scanned again. Placeholders without a value
// stay as they are.
[[nodiscard]] std::string fill_placeholders(std::string_view text, const NamedValues& values);

class Catalogue {
 public:
  Catalogue() = default;
  Catalogue(Dictionary ru, Dictionary en) : ru_(std::move(ru)), en_(std::move(en)) {}

  // Replaces both dictionaries from JSON text. A text that does not parse leaves its dictionary
  // empty (look-ups then fall back as usual). Returns true when both parsed.
  [[nodiscard]] bool load(std::string_view ru_json, std::string_view en_json);

  // The text of `key` in `lang`, else in Russian, else nullopt.
  [[nodiscard]] std::optional<std::string_view> find(Lang lang, std::string_view key) const;

  // find() with its placeholders filled; the key itself when neither dictionary has it.
  [[nodiscard]] std::string text(Lang lang, std::string_view key,
                                 const NamedValues& values = {}) const;

  // Turns an error string into a message. The text is split at every "|": the first part is the
  // key, the rest fill {a1}, {a2}, ... in order. Only keys beginning "err." or "detail." are looked
  // up; any other text (a system message) comes back unchanged, and so does the whole error string
  // when its key has no text in either dictionary. The first argument of "err.auth.notOpenAt" is
  // rewritten as a date in words (see auth_open_date).
  [[nodiscard]] std::string format_error(Lang lang, std::string_view error) const;

  [[nodiscard]] const Dictionary& dictionary(Lang lang) const {
    return lang == Lang::kEn ? en_ : ru_;
  }

 private:
  struct Found {
    std::string_view text;
    Lang lang;  // the dictionary the text came from
  };
  [[nodiscard]] std::optional<Found> resolve(Lang lang, std::string_view key) const;

  Dictionary ru_;
  Dictionary en_;
};

// The dictionaries built into the executable (the page's ui/i18n files). Built on first use;
// should the built-in text ever fail to parse, that dictionary is empty and look-ups fall back.
[[nodiscard]] const Catalogue& builtin_catalogue();

// "DD.MM HH:MM" (day and month of one or two digits, one blank, hours of one or two digits, a
// colon, two-digit minutes; surrounding white space (as trim() of base/strings.hpp sees it)
// ignored) as words: "5 марта в 18:00" or "March 5 at 18:00". Any other form, or a month outside 1
// to 12, comes back unchanged.
[[nodiscard]] std::string auth_open_date(std::string_view text, Lang lang);

enum class Noun { kFile, kPlayer, kClient, kWindow };

// Digits grouped by threes as "ru-RU" (no-break space) or "en-GB" (comma) do: "1 234", "1,234".
[[nodiscard]] std::string group_number(std::uint64_t n, Lang lang);

// The grouped number, a blank and the noun in the form the number takes: Russian has one form for
// 1, 21, 31, ... (not 11), one for 2–4, 22–24, ... (not 12–14) and one for the rest; English the
// singular for exactly 1. "21 файл", "22 файла", "25 файлов", "1 file", "0 files".
[[nodiscard]] std::string count_words(std::uint64_t n, Noun noun, Lang lang);

// "M:SS" below one hour, "H:MM:SS" from one hour on; "" for 0.
[[nodiscard]] std::string human_duration(std::uint64_t seconds);

}  // namespace tl
