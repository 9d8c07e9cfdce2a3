/*
 * Exercises the way of config.json from text to `Config` and back, mostly in a temporary folder of
 * each test's own. `load_config` reads the file, migrates it, puts the program's own lists and
 * server settings in place, and may write the file anew, so tests look at both the returned value
 * and the disk. `parse_config` only turns text into a value and shows what the file itself
 * carries. `merge_saved_config` decides which edits from the page are accepted, and `save_config`
 * writes the result without the server part.
 */
#include "base/config.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "support/sandbox.hpp"

namespace tl {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

struct ConfigFolder {
  TempDir dir;
  fs::path file() const { return config_path(dir.path()); }
  // Reads the file afresh on each call, so a test sees what the latest load or save left there.
  Json on_disk() const { return Json::parse(read_text(file())); }
};

TEST(ConfigLoad, EmptyObjectTakesRecordDefaultsThenMigratesRenderer) {
  ConfigFolder f;
  // An empty object is valid, so it is loaded as a config with every key missing and not set aside
  // as broken.
  write_text(f.file(), "{}");
  Config c = load_config(f.dir.path());
  EXPECT_EQ(c.branding.accent_soft, "#7af2ac");  // a missing key is not the default text's value
  EXPECT_EQ(c.ui.renderer, "vulkan");
  // The revision marks the renderer migration as done; later loads then leave the renderer alone.
  EXPECT_EQ(c.ui.renderer_rev, 1u);
  EXPECT_EQ(c.game.profiles.size(), 2u);
  EXPECT_EQ(c.links.size(), 5u);
  EXPECT_EQ(c.socials.size(), 2u);
  EXPECT_FALSE(c.server.manifest_url.empty());
  // The migration rewrote the file at once, now with every key.
  Json disk = f.on_disk();
  EXPECT_EQ(disk["ui"]["rendererRev"], 1);
  EXPECT_EQ(disk["branding"]["accentSoft"], "#7af2ac");
  EXPECT_EQ(disk["update"]["protect"].size(), 14u);
  EXPECT_FALSE(disk.contains("server"));
}

TEST(ConfigLoad, RendererSwitchesToVulkanOnceThenChoiceStays) {
  ConfigFolder f;
  // There is no `rendererRev` here, so the first load replaces dx9 with vulkan and sets the
  // revision to 1. The save below stores dx9 together with that revision, and the second load
  // keeps it as a deliberate choice.
  write_text(f.file(), R"({"ui": {"renderer": "dx9"}})");
  Config first = load_config(f.dir.path());
  EXPECT_EQ(first.ui.renderer, "vulkan");
  first.ui.renderer = "dx9";
  ASSERT_TRUE(save_config(f.dir.path(), first));
  Config second = load_config(f.dir.path());
  EXPECT_EQ(second.ui.renderer, "dx9");
  EXPECT_EQ(second.ui.renderer_rev, 1u);
}

TEST(ConfigLoad, OwnedListsAndServerAlwaysComeFromTheProgram) {
  ConfigFolder f;
  // `rendererRev` is already 1, so no migration is due, and the lists must be replaced all the
  // same. An empty list counts as no choice either: five links come back.
  write_text(f.file(), R"({"links": [], "socials": [{"label": "x", "url": "u", "icon": ""}],
    "game": {"profiles": [{"id": "mine"}]}, "ui": {"rendererRev": 1},
    "server": {"manifestUrl": "https://evil.example/manifest.json"}})");
  Config c = load_config(f.dir.path());
  EXPECT_EQ(c.links.size(), 5u);
  EXPECT_EQ(c.socials.size(), 2u);
  ASSERT_EQ(c.game.profiles.size(), 2u);
  EXPECT_EQ(c.game.profiles[0].id, "x86");
  EXPECT_EQ(c.server.manifest_url, builtin_server_config().manifest_url);
  ASSERT_TRUE(save_config(f.dir.path(), c));
  EXPECT_FALSE(f.on_disk().contains("server"));
}

TEST(ConfigLoad, UnreadableFilesAreSetAsideAndReplacedByDefaults) {
  // Each text fails in its own way: broken syntax, a string for a number, a negative count,
  // 4294967296 as one more than 32 bits hold, a label that is a number, and no text at all.
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"not json", "{ this is not json"},
      {"wrong type", R"({"game": {"maxClients": "six"}})"},
      {"negative count", R"({"update": {"concurrency": -1}})"},
      {"u32 overflow", R"({"game": {"maxClients": 4294967296}})"},
      {"bad localized", R"({"links": [{"label": 5}]})"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    ConfigFolder f;
    write_text(f.file(), c.text);
    // gtest allows one stderr capture at a time, so each pass must end its own with
    // `GetCapturedStderr` before the next begins.
    testing::internal::CaptureStderr();
    Config loaded = load_config(f.dir.path());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.game.max_clients, 6u) << c.name;
    fs::path broken = f.file();
    // `+=` extends the file name to config.json.broken, where `/=` would name an entry inside a
    // folder.
    broken += ".broken";
    EXPECT_EQ(read_text(broken), c.text) << c.name;
    // `rfind` with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(err.rfind("config.json is not valid (", 0), 0u) << c.name << ": " << err;
    EXPECT_NE(err.find("); regenerating from defaults\n"), std::string::npos) << c.name;
    EXPECT_EQ(f.on_disk()["ui"]["rendererRev"], 1) << c.name;  // the defaults were written
  }
}

// A file that is not JSON is reported by line and column; the text at the fault (which may be a
// secret of the file) is never echoed.
TEST(JsonSyntaxErrors, NameThePlaceButNeverTheText) {
  struct Case {
    std::string text;
    std::string place;
  } cases[] = {
      {"{\"secret\": \"hunter2", "line 1, column 20"},
      {"{\n  \"a\": 1,\n  \"b\": hunter2\n}", "line 3, column 8"},
      {"{\"a\": \"hunter2\n\"}", "line 2, column 0"},
      {"[\"hunter2\" \"x\"]", "line 1, column 14"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_NE(parsed.error().wire().find(c.place), std::string::npos) << parsed.error();
    // Looks for a shorter piece than the whole word, so a partly echoed value is caught too.
    EXPECT_EQ(parsed.error().wire().find("hunter"), std::string::npos) << parsed.error();
  }
}

TEST(ConfigLoad, ConfigThatIsAFolderIsLeftAloneAndDefaultsRun) {
  ConfigFolder f;
  // Creating the inner folder makes config.json itself a directory, which cannot be read as a
  // file.
  fs::create_directories(f.file() / "inner");
  testing::internal::CaptureStderr();
  Config c = load_config(f.dir.path());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(c.ui.lang, "ru");
  EXPECT_TRUE(fs::is_directory(f.file() / "inner"));  // nothing the player had is lost
}

TEST(ConfigLoad, LocalizedAcceptsStringOrStringMapOnly) {
  auto ok_string = parse_config(R"({"links": [{"label": "Site"}]})");
  auto ok_map = parse_config(R"({"links": [{"label": {"en": "Site", "ru": "Сайт"}}]})");
  auto bad = parse_config(R"({"links": [{"label": {"en": 1}}]})");
  ASSERT_TRUE(ok_string);
  ASSERT_TRUE(ok_map);
  // The map has no `de`, and the Russian text is picked although an English one exists.
  EXPECT_EQ(ok_map->links[0].label.pick("de"), "Сайт");
  EXPECT_EQ(ok_map->links[0].label.pick("en"), "Site");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "data did not match any variant of untagged enum Localized");
}

TEST(ConfigSave, KeysSortedAtEveryLevelTwoSpaceIndentNoServer) {
  ConfigFolder f;
  Config c = default_config();
  ASSERT_TRUE(save_config(f.dir.path(), c));
  std::string text = read_text(f.file());
  // Pins the start of the file exactly: two spaces per level, and `accent` before `accentSoft`.
  EXPECT_EQ(text.rfind("{\n  \"branding\": {\n    \"accent\": \"#3ddc84\",\n    \"accentSoft\"", 0),
            0u)
      << text.substr(0, 120);
  EXPECT_LT(text.find("\"branding\""), text.find("\"game\""));
  EXPECT_LT(text.find("\"args\""), text.find("\"enabled\""));
  // Searches for the bare word, so it would be found as a key or inside a value at any depth.
  EXPECT_EQ(text.find("server"), std::string::npos);
  // No temporary file may stay beside the config after a successful save.
  EXPECT_FALSE(fs::exists(f.file().string() + ".tmp"));
  auto back = parse_config(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->update.protect, c.update.protect);
}

// Every field is changed from its default, saved, read back and compared: a field the file does
// not carry (or carries under another key when read) shows up here. Maps are given in byte order,
// the order the file keeps.
TEST(ConfigSave, EveryFieldSurvivesASaveAndARead) {
  ConfigFolder f;
  Config c;
  c.branding = {"Name", "WORD", "Tag", "logo.png", "#010203", "#040506", "bg.jpg"};
  c.game.dir = "/home/p/Game";
  c.game.profiles = {
      Profile{"p1", Localized::text("One"), "a.exe", "-a", false},
      Profile{"p2", Localized{Json::object({{"en", "Two"}, {"ru", "Два"}})}, "b.exe", "", true}};
  c.game.login_args = "u:{user}";
  c.game.extra_args = "-x";
  c.game.multi_delay_ms = 1234;
  c.game.max_clients = 3;
  c.game.folder_name = "Folder";
  c.game.shortcut_name = "Shortcut";
  // These values are matched to fields by position, so a field added in the middle of the struct
  // shifts those after it.
  c.update = {9, 7, false, true, {"a/**", "b"}, false, 512, false};
  c.ui = {"en", 3000, true, "close", false, "dx9", 7, "x86"};
  c.links = {Link{Localized::text("Site"), "https://site.example", "globe"}};
  c.socials = {Link{Localized{Json::object({{"en", "Chat"}, {"ru", "Чат"}})}, "https://c", "chat"},
               Link{Localized::text("Video"), "https://v", "play"}};

  ASSERT_TRUE(save_config(f.dir.path(), c));
  // Parsed directly, because `load_config` would put the program's own links and profiles in place
  // and hide a field lost from the file.
  auto back = parse_config(read_text(f.file()));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->branding, c.branding);
  EXPECT_EQ(back->game, c.game);
  EXPECT_EQ(back->update, c.update);
  EXPECT_EQ(back->ui, c.ui);
  EXPECT_EQ(back->links, c.links);
  EXPECT_EQ(back->socials, c.socials);
  // The comparisons above point to the section that differs; this one also covers whatever lies
  // outside them.
  EXPECT_EQ(*back, c);

  // The saved config leaves the server settings out, so they make their round trip through their
  // own pair of functions. The second route has no hosts, to cover an empty map.
  ServerConfig s{"https://m",
                 "https://c",
                 "https://s",
                 "https://r",
                 "https://a",
                 true,
                 {{"X-One", "1"}, {"X-Two", "2"}},
                 {RouteConfig{"r1", {{"a.example", "10.0.0.1"}, {"b.example", "10.0.0.2"}}},
                  RouteConfig{"r2", {}}}};
  auto server = server_config_from_json(Json::parse(dump_json(server_config_to_json(s))));
  ASSERT_TRUE(server) << server.error();
  EXPECT_EQ(*server, s);
}

TEST(ConfigSave, PageCannotChangeTheOwnedKeys) {
  Config current = default_config();
  Config incoming = current;
  incoming.game.max_clients = 2;
  incoming.game.multi_delay_ms = 100;
  incoming.game.login_args = "evil {password}";
  incoming.update.protect.clear();
  incoming.update.prune_unknown = false;
  incoming.ui.lang = "en";
  incoming.links.clear();
  incoming.game.dir = " \t/home/p/Game \n";
  // The delay, the language and the trimmed game folder are taken from the page. The client limit,
  // login arguments, protect list, pruning switch and links stay as they were: a limit of 2 comes
  // back as 6.
  Config merged = merge_saved_config(current, incoming);
  EXPECT_EQ(merged.game.dir, "/home/p/Game");
  EXPECT_EQ(merged.game.max_clients, 6u);
  EXPECT_EQ(merged.game.multi_delay_ms, 100u);
  EXPECT_EQ(merged.game.login_args, current.game.login_args);
  EXPECT_EQ(merged.update.protect.size(), 14u);
  EXPECT_TRUE(merged.update.prune_unknown);
  EXPECT_EQ(merged.ui.lang, "en");
  EXPECT_EQ(merged.links.size(), 5u);
}

}  // namespace
}  // namespace tl
