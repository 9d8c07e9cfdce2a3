/*
 * Turns message keys, error strings, counts and dates into Russian or English text. Catalogue
 * keeps a dictionary per language, and its lookups go through resolve, which falls back from
 * English to Russian. format_error splits an error written as key|argument|argument, resolves the
 * key and lets fill_placeholders put the arguments into {a1}, {a2} and so on. The number, count
 * and duration helpers need no catalogue. Unknown keys and malformed dates come back as given, so
 * the user still sees some text.
 */
#include "base/messages.hpp"

#include <array>

#include "base/strings.hpp"

#include <nlohmann/json.hpp>

namespace tl {
namespace {

// The key whose first argument is a date; format_error rewrites that argument before filling it
// in.
constexpr std::string_view kOpenDateKey = "err.auth.notOpenAt";

// Genitive month names for "5 марта" and English names for "March 5".
constexpr std::array<std::string_view, 12> kMonthsRu = {"января",   "февраля", "марта",  "апреля",
                                                        "мая",      "июня",    "июля",   "августа",
                                                        "сентября", "октября", "ноября", "декабря"};
constexpr std::array<std::string_view, 12> kMonthsEn = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Russian takes one form for 1 and 21, another for 2 to 4 and 22 to 24, and a third for 0, 5 to 20
// and 25. English needs two.
struct NounForms {
  std::string_view ru_one;
  std::string_view ru_few;
  std::string_view ru_many;
  std::string_view en_one;
  std::string_view en_other;
};

constexpr NounForms forms_of(Noun noun) {
  switch (noun) {
    case Noun::kFile:
      return {"файл", "файла", "файлов", "file", "files"};
    case Noun::kPlayer:
      return {"игрок", "игрока", "игроков", "player", "players"};
    case Noun::kClient:
      return {"клиент", "клиента", "клиентов", "client", "clients"};
    case Noun::kWindow:
      return {"окно", "окна", "окон", "window", "windows"};
  }
  // With no default label above, a compiler can warn about a Noun without a case. Empty forms
  // would leave count_words with the number and a space.
  return {};
}

std::string_view russian_form(std::uint64_t n, const NounForms& forms) {
  const std::uint64_t last = n % 10;
  const std::uint64_t last_two = n % 100;
  // The teens go first, because 11 to 14 take the third form despite their last digit: 11 and 112
  // give "файлов", while 21 gives "файл" and 22 "файла".
  if (last_two >= 11 && last_two <= 14) return forms.ru_many;
  if (last == 1) return forms.ru_one;
  if (last >= 2 && last <= 4) return forms.ru_few;
  return forms.ru_many;
}

bool is_digit(char c) {
  // A direct comparison also works for negative char values, for which std::isdigit is undefined;
  // bytes of UTF-8 text can be negative.
  return c >= '0' && c <= '9';
}

// Takes `min`..`max` leading digits from `s`; nullopt when there are fewer than `min`.
std::optional<std::string_view> take_digits(std::string_view& s, std::size_t min, std::size_t max) {
  std::size_t n = 0;
  while (n < s.size() && n < max && is_digit(s[n])) ++n;
  // Too few digits leave `s` untouched. With a maximum of 2, "123" yields "12" and leaves "3" for
  // the caller's next check to refuse.
  if (n < min) return std::nullopt;
  std::string_view digits = s.substr(0, n);
  s.remove_prefix(n);
  return digits;
}

bool take_char(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

// Expects digits only and does not check for overflow; the callers here pass one or two digits, so
// the result is at most 99.
unsigned small_number(std::string_view digits) {
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return value;
}

// The first of several equal names wins. The pointer leads into `values`, which must outlive its
// use.
const std::string* value_of(const NamedValues& values, std::string_view name) {
  for (const auto& [key, value] : values) {
    if (key == name) return &value;
  }
  return nullptr;
}

}  // namespace

Lang lang_from_code(std::string_view code) noexcept {
  // The match is exact: "EN", "en-US" and an empty code all give Russian.
  return code == "en" ? Lang::kEn : Lang::kRu;
}

std::optional<Dictionary> parse_dictionary(std::string_view json_text) {
  const auto root = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return std::nullopt;  // also the "discarded" value of a parse error
  Dictionary dictionary;
  for (const auto& [key, value] : root.items()) {
    // A single member that is not a string rejects the whole dictionary, not just that entry.
    if (!value.is_string()) return std::nullopt;
    dictionary.emplace(key, value.get_ref<const std::string&>());
  }
  return dictionary;
}

// Makes one pass from left to right and never rescans what it inserted, so a value that itself
// contains "{a2}" appears literally.
std::string fill_placeholders(std::string_view text, const NamedValues& values) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('{', pos);
    if (open == std::string_view::npos) break;
    out.append(text, pos, open - pos);
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) {
      // No closing brace is left anywhere, so the text from this brace on is copied unchanged
      // below.
      pos = open;
      break;
    }
    if (const std::string* value = value_of(values, text.substr(open + 1, close - open - 1))) {
      out += *value;
      pos = close + 1;
    } else {
      // Not a known name: keep the brace and look for a placeholder starting after it, so that
      // "{{n}}" still fills the inner "{n}".
      out += '{';
      pos = open + 1;
    }
  }
  out.append(text.substr(pos));
  return out;
}

bool Catalogue::load(std::string_view ru_json, std::string_view en_json) {
  std::optional<Dictionary> ru = parse_dictionary(ru_json);
  std::optional<Dictionary> en = parse_dictionary(en_json);
  const bool both = ru.has_value() && en.has_value();
  // Each language is replaced on its own: one that fails to parse ends up empty, losing what an
  // earlier load put there, while the other is still taken.
  ru_ = ru ? std::move(*ru) : Dictionary{};
  en_ = en ? std::move(*en) : Dictionary{};
  return both;
}

// Reports the language the text was found in, not the one asked for, as format_error needs it for
// dates. A Russian request does not fall back to English.
std::optional<Catalogue::Found> Catalogue::resolve(Lang lang, std::string_view key) const {
  if (lang == Lang::kEn) {
    if (auto it = en_.find(key); it != en_.end()) return Found{it->second, Lang::kEn};
  }
  if (auto it = ru_.find(key); it != ru_.end()) return Found{it->second, Lang::kRu};
  return std::nullopt;
}

std::optional<std::string_view> Catalogue::find(Lang lang, std::string_view key) const {
  const std::optional<Found> found = resolve(lang, key);
  if (!found) return std::nullopt;
  return found->text;
}

std::string Catalogue::text(Lang lang, std::string_view key, const NamedValues& values) const {
  const std::optional<std::string_view> found = find(lang, key);
  // A missing key is shown as itself, and the values are dropped.
  if (!found) return std::string(key);
  return fill_placeholders(*found, values);
}

std::string Catalogue::format_error(Lang lang, std::string_view error) const {
  const std::vector<std::string> parts = split(error, '|');
  // Needs split to return at least one part, as does the size() - 1 below.
  const std::string& key = parts.front();
  // Text without one of these prefixes, such as a system message, is returned whole, including any
  // '|' in it.
  if (!key.starts_with("err.") && !key.starts_with("detail.")) return std::string(error);
  const std::optional<Found> found = resolve(lang, key);
  if (!found) return std::string(error);

  NamedValues values;
  values.reserve(parts.size() - 1);
  // Part 0 is the key, so "err.x|foo|7" sets a1 to "foo" and a2 to "7". A placeholder with no
  // matching argument stays visible in the sentence.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // The date speaks the language of the sentence it goes into, even a fallen-back one.
    std::string value =
        (i == 1 && key == kOpenDateKey) ? auth_open_date(parts[i], found->lang) : parts[i];
    values.emplace_back("a" + std::to_string(i), std::move(value));
  }
  return fill_placeholders(found->text, values);
}

// Reads day.month hours:minutes: "05.03 18:00" becomes "March 5 at 18:00" or "5 марта в 18:00". On
// any mismatch the untrimmed input is returned.
std::string auth_open_date(std::string_view text, Lang lang) {
  std::string_view rest = trim(text);
  const auto day = take_digits(rest, 1, 2);
  if (!day || !take_char(rest, '.')) return std::string(text);
  const auto month = take_digits(rest, 1, 2);
  if (!month || !take_char(rest, ' ')) return std::string(text);
  // Remembers where the time starts, since the takes below consume `rest`. The time is copied as
  // written, so "9:05" stays "9:05".
  const std::string_view time = rest;
  const auto hours = take_digits(rest, 1, 2);
  if (!hours || !take_char(rest, ':')) return std::string(text);
  const auto minutes = take_digits(rest, 2, 2);
  if (!minutes || !rest.empty()) return std::string(text);

  const unsigned month_number = small_number(*month);
  // Guards the month tables, which are indexed from 0.
  if (month_number < 1 || month_number > 12) return std::string(text);
  // The trip through a number drops a leading zero.
  const std::string day_text = std::to_string(small_number(*day));
  if (lang == Lang::kEn) {
    return std::string(kMonthsEn[month_number - 1]) + " " + day_text + " at " + std::string(time);
  }
  return day_text + " " + std::string(kMonthsRu[month_number - 1]) + " в " + std::string(time);
}

std::string group_number(std::uint64_t n, Lang lang) {
  const std::string digits = std::to_string(n);
  // Russian groups are joined by a no-break space, so a number is not split across lines.
  const std::string_view separator = lang == Lang::kEn ? "," : "\u00a0";
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes where a multiple of three digits remains: 1234567 gets one before the 2 and
    // one before the 5. The i > 0 test keeps 123 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

std::string count_words(std::uint64_t n, Noun noun, Lang lang) {
  const NounForms forms = forms_of(noun);
  const std::string_view word =
      lang == Lang::kEn ? (n == 1 ? forms.en_one : forms.en_other) : russian_form(n, forms);
  return group_number(n, lang) + " " + std::string(word);
}

// Zero gives an empty text. 3725 gives "1:02:05" and 125 gives "2:05": the leading unit is not
// padded, the later ones are.
std::string human_duration(std::uint64_t seconds) {
  if (seconds == 0) return {};
  const auto two_digits = [](std::uint64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  const std::uint64_t hours = seconds / 3600;
  const std::uint64_t minutes = seconds / 60 % 60;
  const std::string tail = two_digits(seconds % 60);
  if (hours > 0) return std::to_string(hours) + ":" + two_digits(minutes) + ":" + tail;
  return std::to_string(minutes) + ":" + tail;
}

}  // namespace tl
