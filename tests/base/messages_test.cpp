/*
 * Checks the message catalogue, its counting and size formats and the dictionaries built into the
 * program. The expected results come from i18n_cases.json, which cases() reads once and the table
 * tests walk section by section; a case may bring its own small pair of dictionaries through
 * catalogue_for(). The shipped dictionaries are compared with a key list and with each other, and
 * their raw text is searched for repeated keys. The last tests cover broken dictionaries,
 * reloading and odd braces.
 */
#include "base/messages.hpp"
#include "base/strings.hpp"
#include "support/build_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tl::resources {
extern const char kRuJson[];
// The texts are read by pointer and size, so nothing here relies on a closing zero byte.
extern const unsigned long kRuJsonSize;
extern const char kEnJson[];
extern const unsigned long kEnJsonSize;
}  // namespace tl::resources

namespace tl {
namespace {

using nlohmann::json;

std::string read_data_file(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(test::kTestDataDir) / name;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that cannot be opened sets only the fail bit, so both conditions are false and the path
  // is reported. The function then still returns, with empty text.
  EXPECT_TRUE(in.good() || in.eof()) << "cannot read " << path;
  return text.str();
}

// The table shared with the page's formatter (see its "about" entry).
const json& cases() {
  // Parsed on the first call and kept for the whole run, so the references the tests take into it
  // stay valid.
  static const json doc = json::parse(read_data_file("i18n_cases.json"));
  return doc;
}

// The shipped dictionaries, or the small pair a case names under "dictionaries".
Catalogue catalogue_for(const json& test_case) {
  if (!test_case.contains("dictionaries")) return builtin_catalogue();
  const json& pair = cases().at("dictionaries").at(test_case.at("dictionaries").get<std::string>());
  Catalogue catalogue;
  // load() takes text, so the pair is written back to JSON first and goes through the same parsing
  // as a real dictionary.
  EXPECT_TRUE(catalogue.load(pair.at("ru").dump(), pair.at("en").dump()));
  return catalogue;
}

Noun noun_named(const std::string& name) {
  static const std::map<std::string, Noun> kNouns = {{"files", Noun::kFile},
                                                     {"players", Noun::kPlayer},
                                                     {"clients", Noun::kClient},
                                                     {"windows", Noun::kWindow}};
  // An unknown noun in the table throws and fails the test instead of being counted as some other
  // noun.
  return kNouns.at(name);
}

// Collects the names without their braces. A set drops order and repeats, so "{n} of {total}" and
// "{total}: {n}, {n}" compare equal and a translation may move its placeholders.
std::set<std::string> placeholders_in(const std::string& text) {
  static const std::regex kPlaceholder(R"(\{([A-Za-z0-9_]+)\})");
  std::set<std::string> names;
  for (std::sregex_iterator it(text.begin(), text.end(), kPlaceholder), end; it != end; ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

std::set<std::string> keys_of(const Dictionary& dictionary) {
  std::set<std::string> keys;
  for (const auto& [key, text] : dictionary) keys.insert(key);
  return keys;
}

TEST(MessageTable, ErrorStrings) {
  // at() throws when the section is missing, so a renamed section fails the test instead of
  // passing with no cases.
  for (const json& c : cases().at("error")) {
    SCOPED_TRACE(c.dump());
    const Catalogue catalogue = catalogue_for(c);
    EXPECT_EQ(catalogue.format_error(lang_from_code(c.at("lang").get<std::string>()),
                                     c.at("input").get<std::string>()),
              c.at("expected").get<std::string>());
  }
}

TEST(MessageTable, LookUps) {
  for (const json& c : cases().at("lookup")) {
    SCOPED_TRACE(c.dump());
    const Catalogue catalogue = catalogue_for(c);
    // A case without "values" is looked up with nothing to fill in.
    const json given = c.value("values", json::object());
    NamedValues values;
    for (const auto& [name, value] : given.items()) {
      // The table must write its values as strings; a bare number would throw here.
      values.emplace_back(name, value.get<std::string>());
    }
    EXPECT_EQ(catalogue.text(lang_from_code(c.at("lang").get<std::string>()),
                             c.at("key").get<std::string>(), values),
              c.at("expected").get<std::string>());
  }
}

TEST(MessageTable, CountWords) {
  for (const json& c : cases().at("count")) {
    SCOPED_TRACE(c.dump());
    EXPECT_EQ(
        count_words(c.at("n").get<std::uint64_t>(), noun_named(c.at("noun").get<std::string>()),
                    lang_from_code(c.at("lang").get<std::string>())),
        c.at("expected").get<std::string>());
  }
}

TEST(MessageTable, SizesAndDurations) {
  for (const json& c : cases().at("size")) {
    // Negative, fractional and non-number inputs are skipped, because human_size is called with an
    // unsigned 64-bit count.
    if (!c.at("bytes").is_number_unsigned()) continue;  // page-only input
    SCOPED_TRACE(c.dump());
    EXPECT_EQ(human_size(c.at("bytes").get<std::uint64_t>()), c.at("expected").get<std::string>());
  }
  for (const json& c : cases().at("duration")) {
    if (!c.at("seconds").is_number_unsigned()) continue;  // page-only input
    SCOPED_TRACE(c.dump());
    EXPECT_EQ(human_duration(c.at("seconds").get<std::uint64_t>()),
              c.at("expected").get<std::string>());
  }
}

TEST(ShippedCatalogue, GivenTextsStandExactly) {
  const Catalogue& catalogue = builtin_catalogue();
  for (const json& c : cases().at("exact")) {
    const std::string key = c.at("key").get<std::string>();
    SCOPED_TRACE(key);
    EXPECT_EQ(catalogue.find(Lang::kRu, key), c.at("ru").get<std::string>());
    EXPECT_EQ(catalogue.find(Lang::kEn, key), c.at("en").get<std::string>());
  }
}

TEST(ShippedCatalogue, BothLanguagesHoldExactlyTheListedKeys) {
  std::set<std::string> listed;
  std::istringstream lines(read_data_file("i18n_keys.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    // insert() reports false for a key that is already in the set, which is how a repeated line is
    // found.
    EXPECT_TRUE(listed.insert(line).second) << "listed twice: " << line;
  }
  const Catalogue& catalogue = builtin_catalogue();
  // Comparing whole sets catches a missing key as well as one that nobody listed.
  EXPECT_EQ(keys_of(catalogue.dictionary(Lang::kRu)), listed);
  EXPECT_EQ(keys_of(catalogue.dictionary(Lang::kEn)), listed);
}

TEST(ShippedCatalogue, EveryTextIsWrittenAndUsesTheSamePlaceholdersInBothLanguages) {
  const Catalogue& catalogue = builtin_catalogue();
  const Dictionary& en = catalogue.dictionary(Lang::kEn);
  for (const auto& [key, ru_text] : catalogue.dictionary(Lang::kRu)) {
    SCOPED_TRACE(key);
    const auto en_text = en.find(key);
    if (en_text == en.end()) continue;  // reported by the key-set test
    EXPECT_FALSE(ru_text.empty());
    EXPECT_FALSE(en_text->second.empty());
    EXPECT_EQ(placeholders_in(ru_text), placeholders_in(en_text->second));
  }
}

// A key written twice in a file would silently lose one of its texts when parsed.
TEST(ShippedCatalogue, NoKeyIsWrittenTwice) {
  const std::pair<std::string_view, std::string_view> files[] = {
      {"ru", std::string_view(resources::kRuJson, resources::kRuJsonSize)},
      {"en", std::string_view(resources::kEnJson, resources::kEnJsonSize)}};
  for (const auto& [lang, text] : files) {
    SCOPED_TRACE(lang);
    std::multiset<std::string> keys;
    // The parsed object keeps one value per key, so repeats have to be counted while parsing,
    // through the callback.
    const json parsed = json::parse(
        text,
        [&keys](int depth, json::parse_event_t event, json& value) {
          // Depth 1 means the keys of the outermost object; keys of nested objects would not be
          // repeats of these.
          if (event == json::parse_event_t::key && depth == 1)
            keys.insert(value.get<std::string>());
          // True keeps the element in the result.
          return true;
        },
        /*allow_exceptions=*/false);
    // With exceptions off a syntax error gives a discarded value. Without this check only the keys
    // before the error would be counted.
    ASSERT_FALSE(parsed.is_discarded());
    // Walks the distinct keys, so one that is written three times is reported once.
    for (const std::string& key : std::set<std::string>(keys.begin(), keys.end())) {
      EXPECT_EQ(keys.count(key), 1u) << key;
    }
  }
}

TEST(Catalogue, MalformedDictionaryTextLoadsEmptyAndIsReported) {
  const std::string_view good = R"({"err.busy": "Занято"})";
  // Covers empty text, text that is no JSON, an array, values that are not strings, a missing
  // closing brace and a byte that UTF-8 never uses.
  const std::string_view malformed[] = {
      "",
      "not json",
      R"(["err.busy", "Busy"])",
      R"({"err.busy": 1})",
      R"({"err.busy": {"text": "Busy"}})",
      R"({"err.busy": "Busy")",
      "{\"err.busy\": \"\xff\"}",
  };
  for (const std::string_view bad : malformed) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_dictionary(bad).has_value());
    Catalogue catalogue;
    // Russian is the first argument and English the second. One bad half makes load() report
    // failure, but the good half must still be usable.
    EXPECT_FALSE(catalogue.load(good, bad));
    EXPECT_TRUE(catalogue.dictionary(Lang::kEn).empty());
    // The broken English dictionary falls back to Russian; the working one is kept.
    EXPECT_EQ(catalogue.format_error(Lang::kEn, "err.busy"), "Занято");
    // The same catalogue is loaded again, so the Russian text from the load before must be gone
    // too. With no text in either language the key itself comes back.
    EXPECT_FALSE(catalogue.load(bad, bad));
    EXPECT_EQ(catalogue.format_error(Lang::kRu, "err.busy"), "err.busy");
  }
}

// An empty object is a valid dictionary, so the second load succeeds. Afterwards "a" in English
// gives "3" from the Russian side, which shows that the old "one" is gone, and "b" has no text
// left and comes back as its key.
TEST(Catalogue, ReloadReplacesEarlierTexts) {
  Catalogue catalogue;
  ASSERT_TRUE(catalogue.load(R"({"a": "1", "b": "2"})", R"({"a": "one"})"));
  ASSERT_TRUE(catalogue.load(R"({"a": "3"})", "{}"));
  EXPECT_EQ(catalogue.text(Lang::kEn, "a"), "3");
  EXPECT_EQ(catalogue.text(Lang::kRu, "b"), "b");
}

TEST(Placeholders, BracesThatAreNotPlaceholders) {
  const NamedValues n = {{"n", "7"}};
  // In "{{n}}" only the inner "{n}" is replaced, which leaves "{7}", so doubled braces are no
  // escape. An unknown name, a name with blanks around it, empty braces and a brace without its
  // partner stay as written.
  const std::pair<std::string_view, std::string_view> table[] = {
      {"{n}{n}", "77"}, {"{{n}}", "{7}"},   {"{n", "{n"},         {"n}", "n}"},
      {"{}", "{}"},     {"{ n }", "{ n }"}, {"{x} {n}", "{x} 7"}, {"end {", "end {"},
  };
  for (const auto& [text, expected] : table) {
    EXPECT_EQ(fill_placeholders(text, n), expected) << text;
  }
}

}  // namespace
}  // namespace tl
