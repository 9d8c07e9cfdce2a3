/*
 * Follows the game's settings file through each stage: bytes are decoded to text, the text is
 * split into lines, entries are looked up and numbers parsed, and whole files are read, changed
 * and written back. The rule behind most file tests is that a write touches just the entries the
 * launcher sets and refuses when the rest could not be preserved. The last tests cover the JSON
 * record exchanged with the page and the resolution list, which also depends on the file. Each
 * file test works in its own temporary folder.
 */
#include "game/game_settings.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "base/strings.hpp"
#include "game/game_settings_ini.hpp"
#include "support/build_paths.hpp"
#include "support/sandbox.hpp"

namespace tl::game {
namespace {

using namespace std::string_literals;

using test::read_text;
using test::TempDir;
using test::write_text;

const fs::path kIniData = fs::path(test::kTestDataDir) / "ini";

// The last line gets its CR LF too, matching the form in which the settings are written.
std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// A game folder whose settings file holds the fixture `name`.
fs::path game_with(const TempDir& dir, const std::string& name) {
  // copy_file does not create folders and fails on an existing target, so the parent is made first
  // and each TempDir can take one fixture.
  fs::path game = dir.path() / "game";
  fs::create_directories(game_settings_path(game).parent_path());
  fs::copy_file(kIniData / name, game_settings_path(game));
  return game;
}

TEST(IniText, LinesSplitAtLineFeedsOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> raw;  // the raw lines' texts, in order
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"\n", {""}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\r\nb\r", {"a\r", "b\r"}},  // only the CR right before an LF is separator
      {"  ; indented \t\nx\ry", {"  ; indented \t", "x\ry"}},
  };
  // A line feed ends a line rather than starting another: "a\n" is one line, and "a\n\n" is two,
  // the second empty. A CR elsewhere, as in "x\ry", stays part of the text.
  for (const auto& c : cases) {
    IniDocument doc = IniDocument::parse(c.text);
    std::vector<std::string> got;
    for (const auto& line : doc.lines()) got.push_back(line.text);
    EXPECT_EQ(got, c.raw) << testing::PrintToString(c.text);
  }
}

TEST(IniText, DecodingKeepsBytesAndTellsWhetherTheTextIsFaithful) {
  // The UTF-8 form of U+FFFD, the replacement character that stands in for a surrogate without its
  // partner.
  const std::string fffd = "\xEF\xBF\xBD";
  // Literals with embedded zero bytes need the `s` suffix, or they would end at the first zero. In
  // the surrogate pair case the little-endian bytes 3C D8 AE DF are the units D83C DFAE, which
  // combine to U+1F3AE, in UTF-8 F0 9F 8E AE. After a lone high surrogate the following "a" is
  // still decoded and not swallowed.
  struct Case {
    std::string bytes;
    std::string text;
    bool faithful;
  } cases[] = {
      {"\377\376a\0b\0"s, "ab", true},
      {"\377\376a\0b"s, "a", false},                                    // odd byte ignored
      {"\377\376\074\330\256\337"s, "\xF0\x9F\x8E\xAE", true},          // surrogate pair
      {"\377\376\074\330a\0"s, fffd + "a", false},                      // lone high surrogate
      {"\377\376\256\337"s, fffd, false},                               // lone low surrogate
      {"\376\377\0a\0b\330\074\337\256"s, "ab\xF0\x9F\x8E\xAE", true},  // big-endian
      {"\376\377\0a\0"s, "a", false},
      {"a\377b"s, "a\377b", true},  // not UTF-8: kept as it is
      {"; \xCA\xEE\xEC\xEC\xE5\xED\xF2\xE0\xF0\xE8\xE9"s,
       "; \xCA\xEE\xEC\xEC\xE5\xED\xF2\xE0\xF0\xE8\xE9", true},
      {"\xEF\xBB\xBF[Video]", "[Video]", true},  // a UTF-8 byte-order mark is dropped
      // After the UTF-8 mark, a UTF-16 one: written back, the text would read as UTF-16.
      {"\xEF\xBB\xBF\xFF\xFE[Video]", "\xFF\xFE[Video]", false},
      {"[\0V\0i\0d\0e\0o\0]\0"s, "[\0V\0i\0d\0e\0o\0]\0"s, false},  // UTF-16 without a mark
  };
  for (const auto& c : cases) {
    SettingsText decoded = decode_settings_text(c.bytes);
    EXPECT_EQ(decoded.text, c.text) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.faithful, c.faithful) << testing::PrintToString(c.bytes);
  }
}

TEST(IniText, IntegersParseStrictlyOrFallBack) {
  // The fallback differs from every number the valid cases yield, so a result of -77 can only mean
  // that the text was refused.
  constexpr std::int64_t d = -77;
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"42", 42},
      {"+7", 7},
      {"-12", -12},
      {" 12 ", 12},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", d},
      {"-9223372036854775809", d},
      {"99999999999999999999", d},
      {"", d},
      {"-", d},
      {"+", d},
      {"+-1", d},
      {"60abc", d},
      {"1.5", d},
      {"0x10", d},
      {"1 2", d},
  };
  // Spaces around the number are dropped, but the rest must be a number as a whole: "60abc" does
  // not give 60. The limits are those of a signed 64-bit integer, and one step beyond either falls
  // back instead of wrapping or clamping.
  for (const auto& c : cases) EXPECT_EQ(parse_ini_integer(c.text, d), c.value) << c.text;
}

TEST(IniText, LookupTakesTheFirstEntryOfTheSectionAnyCase) {
  // Two sections match "Video" when case is ignored; the entry 2 in the first one wins over 4 in
  // the second, and the commented 3 is skipped. An empty section name addresses the entries before
  // the first header.
  auto doc = IniDocument::parse(
      "RenderWid=1\n[VIDEO]\nrenderwid = 2\n; RenderWid=3\n[Video]\nRenderWid=4\n[Audio]\nx=5");
  EXPECT_EQ(doc.find("Video", "RenderWid"), "2");  // the entry before any header does not count
  EXPECT_EQ(doc.find("", "renderWID"), "1");
  EXPECT_EQ(doc.find("audio", "X"), "5");
  EXPECT_EQ(doc.find("Audio", "RenderWid"), std::nullopt);
}

TEST(GameSettingsFile, MixedFileReadsAndWritesBackInPlace) {
  TempDir dir;
  fs::path game = game_with(dir, "mixed.ini");
  GameSettings read = game_settings_read(game);
  EXPECT_TRUE(read.available);
  EXPECT_EQ(read.path, game_settings_path(game).string());
  EXPECT_EQ(read.width, 1600);
  EXPECT_EQ(read.height, 900);
  // Any stored number other than zero counts as on; the write below turns this 2 into 1.
  EXPECT_TRUE(read.full_screen);  // "fullscreen=2" under "[video]"
  EXPECT_EQ(read.gamma, 51);      // "60abc" reads as the default
  EXPECT_EQ(read.sound_vol, 1);   // no Audio section

  GameSettings changed = read;
  changed.width = 1920;
  changed.height = 1080;
  changed.gamma = 70;
  changed.sun_flare = true;
  changed.sound_vol = 40;
  changed.music_vol = 30;
  auto written = game_settings_write(game, changed);
  ASSERT_TRUE(written) << written.error();

  // Entries already in the file keep their place and their own key spelling, as "fullscreen" does,
  // and take the "key = value" form. Settings the file lacks are added within the section, and a
  // missing Audio section is created at the end after a blank line. "Server=eu-1" is not the
  // launcher's to set, so it keeps its tight spacing.
  const std::vector<std::string> expected = {
      "; Grey Harbor settings",
      "  # written by the game, indented",
      "",
      "[video]",
      "fullscreen = 1",
      "RenderWid = 1920",
      "RenderHei = 1080",
      "Gamma = 70",
      "UnknownKey = keep me",
      "; a comment inside the section",
      "",
      "WideScreen = 0",
      "VerticalSync = 0",
      "Level = 3",
      "Sight = 3",
      "Shadow = 0",
      "WaterEffect = 2",
      "TreeDetail = 3",
      "GrassDetail = 3",
      "CloudDetail = 3",
      "TexDetail = 0",
      "SimpleTerrain = 0",
      "FullGlow = 0",
      "SpaceWarp = 0",
      "SunFlare = 1",
      "ScaleUI = 0",
      "[Network]",
      "Server=eu-1",
      "",
      "[Audio]",
      "SoundVol = 40",
      "MusicVol = 30",
  };
  EXPECT_EQ(read_text(game_settings_path(game)), crlf_lines(expected));

  // The new content goes through a temporary file beside the target, and a successful write must
  // not leave it behind.
  EXPECT_FALSE(fs::exists(game_settings_path(game).parent_path() / "systemsettings.ini.tmp"));

  // The answer is the file read again.
  EXPECT_EQ(game_settings_json(*written), game_settings_json([&] {
              GameSettings again = changed;
              again.available = true;
              return again;
            }()));
}

TEST(GameSettingsFile, Utf16FileIsReadAndWrittenBackAsUtf8) {
  TempDir dir;
  fs::path game = game_with(dir, "utf16.ini");
  GameSettings read = game_settings_read(game);
  EXPECT_EQ(read.width, 1280);
  EXPECT_EQ(read.height, 720);
  EXPECT_TRUE(read.full_screen);
  EXPECT_EQ(read.sound_vol, 80);
  EXPECT_EQ(read.music_vol, 0);

  ASSERT_TRUE(game_settings_write(game, read));
  std::string bytes = read_text(game_settings_path(game));
  // The comment starts at the very first byte, so the rewritten file has no byte-order mark. The
  // emoji shows that characters beyond 16 bits survive the change of encoding.
  EXPECT_TRUE(bytes.starts_with("; Настройки \xF0\x9F\x8E\xAE\r\n[Video]\r\nRenderWid = 1280\r\n"))
      << bytes;
  EXPECT_TRUE(bytes.ends_with("[Audio]\r\nSoundVol = 80\r\nMusicVol = 0\r\n")) << bytes;
  EXPECT_EQ(game_settings_json(game_settings_read(game)), game_settings_json(read));
}

// Lines the launcher does not set come back byte for byte, whatever their encoding or spacing;
// only the lines it sets are written in its own form.
TEST(GameSettingsFile, LinesNotSetKeepTheirBytes) {
  TempDir dir;
  fs::path game = dir.path() / "game";
  const std::string cp1251_comment = "; \xCA\xEE\xEC\xEC\xE5\xED\xF2\xE0\xF0\xE8\xE9";
  const std::string cp1251_entry = "PlayerName = \xC8\xE2\xE0\xED";
  // These bytes are not valid UTF-8, so any conversion would damage them. FF FE counts as a
  // byte-order mark only at the start of a file; within the Font line it is plain data.
  const std::string lines[] = {
      cp1251_comment, "[Video]",    "RenderWid=800", "  Odd   =  spaced  ",
      cp1251_entry,   " [ Chat ] ", "Font=\xFF\xFE",
  };
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  write_text(game_settings_path(game), text);
  GameSettings read = game_settings_read(game);
  EXPECT_EQ(read.width, 800);
  read.width = 1024;
  ASSERT_TRUE(game_settings_write(game, read));
  std::string written = read_text(game_settings_path(game));
  // Checked in two parts, which leaves open what is added between them for settings the input
  // lacks. Line ends are the one thing that changes on untouched lines: LF goes in and CR LF comes
  // out.
  EXPECT_TRUE(written.starts_with(cp1251_comment +
                                  "\r\n[Video]\r\nRenderWid = 1024\r\n"
                                  "  Odd   =  spaced  \r\n" +
                                  cp1251_entry + "\r\n"))
      << testing::PrintToString(written);
  EXPECT_NE(written.find("\r\n [ Chat ] \r\nFont=\xFF\xFE\r\n"), std::string::npos)
      << testing::PrintToString(written);
}

TEST(GameSettingsFile, BigEndianUtf16IsReadAndWrittenBackAsUtf8) {
  TempDir dir;
  fs::path game = dir.path() / "game";
  std::string be = "\xFE\xFF"s;
  // Putting a zero byte before each character gives big-endian UTF-16 only because the text is
  // pure ASCII: "V" (56) becomes 00 56.
  for (char c : std::string("[Video]\r\nRenderWid=1280\r\nRenderHei=720\r\n")) {
    be += '\0';
    be += c;
  }
  write_text(game_settings_path(game), be);
  GameSettings read = game_settings_read(game);
  EXPECT_EQ(read.width, 1280);
  EXPECT_EQ(read.height, 720);
  ASSERT_TRUE(game_settings_write(game, read));
  EXPECT_TRUE(read_text(game_settings_path(game))
                  .starts_with("[Video]\r\nRenderWid = 1280\r\nRenderHei = 720\r\n"));
}

// A file whose lines cannot be written back as they were is read, but never rewritten.
TEST(GameSettingsFile, AFileThatCannotBeReadFaithfullyIsNotWritten) {
  const std::string cases[] = {
      "\xFF\xFE[\0V\0i\0d\0e\0o\0]\0\n\0;\0\x3C\xD8\n\0"s,  // a lone surrogate
      "\xFF\xFE[\0V\0i\0d\0e\0o\0]\0\n"s,                   // an odd trailing byte
      "[\0V\0i\0d\0e\0o\0]\0\r\0\n\0"s,                     // UTF-16 without a mark
      "\xEF\xBB\xBF\xFE\xFF[Video]\r\n"s,                   // a UTF-16 mark after the UTF-8 one
  };
  for (const auto& bytes : cases) {
    TempDir dir;
    fs::path game = dir.path() / "game";
    write_text(game_settings_path(game), bytes);
    // Reading still reports the file as available; it is the write that is refused, and the bytes
    // on disk must then be exactly the same as before.
    EXPECT_TRUE(game_settings_read(game).available);
    auto written = game_settings_write(game, GameSettings{});
    ASSERT_FALSE(written) << testing::PrintToString(bytes);
    EXPECT_EQ(written.error(), "err.writeGameConfig");
    EXPECT_EQ(read_text(game_settings_path(game)), bytes);
  }
}

TEST(GameSettingsFile, EmptySectionGetsItsEntriesRightAfterItsHeader) {
  TempDir dir;
  fs::path game = game_with(dir, "empty_video.ini");
  GameSettings s;
  ASSERT_TRUE(game_settings_write(game, s));
  auto lines = split(read_text(game_settings_path(game)), '\n');
  // The count is the Video header with its 19 entries, then the Audio header with its 2, which
  // makes 23. Splitting at LF leaves the CR on each piece, and the loop below stops before the
  // last piece because that one is empty.
  ASSERT_EQ(lines.size(), 24u);  // 23 lines and the empty rest after the last LF
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].ends_with("\r")) << i;  // CR LF after every line
  }
  EXPECT_EQ(lines[0], "[Video]\r");
  EXPECT_EQ(lines[1], "RenderWid = 1920\r");
  EXPECT_EQ(lines[19], "ScaleUI = 0\r");
  EXPECT_EQ(lines[20], "[Audio]\r");
  EXPECT_EQ(lines[21], "SoundVol = 1\r");
  EXPECT_EQ(lines[22], "MusicVol = 1\r");
  EXPECT_EQ(lines[23], "");
}

TEST(GameSettingsFile, MissingFileReadsDefaultsAndIsCreatedOnWrite) {
  TempDir dir;
  fs::path game = dir.path() / "game";
  GameSettings read = game_settings_read(game);
  EXPECT_FALSE(read.available);
  // Even without a file, the path tells where it would be; the other fields hold the defaults.
  EXPECT_EQ(game_settings_json(read), [&] {
    GameSettings d;
    d.path = game_settings_path(game).string();
    return game_settings_json(d);
  }());

  // The game folder itself does not exist yet, so the write has to create the folders as well. The
  // record passed in still says it is not available, while the answer comes from the new file.
  auto written = game_settings_write(game, read);
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(written->available);
  // A new section is preceded by an empty line even when nothing stands before it, hence the
  // leading CR LF.
  EXPECT_TRUE(
      read_text(game_settings_path(game)).starts_with("\r\n[Video]\r\nRenderWid = 1920\r\n"));
}

TEST(GameSettingsFile, FailedWritesLeaveTheFileAlone) {
  TempDir dir;
  fs::path game = game_with(dir, "mixed.ini");
  fs::path file = game_settings_path(game);
  std::string before = read_text(file);

  // The temporary file cannot be written.
  fs::create_directories(file.parent_path() / "systemsettings.ini.tmp");
  // A folder now occupies the name of the temporary file, so opening it for writing fails before
  // the real file is touched.
  auto blocked = game_settings_write(game, GameSettings{});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "err.writeGameConfig");
  EXPECT_EQ(read_text(file), before);

  // A file that exists but cannot be read is not replaced by one holding only our keys.
  TempDir other;
  fs::path game2 = other.path() / "game";
  // This makes the settings path itself a folder: it exists but cannot be read as a file. Treating
  // that like a missing file would start from empty text, so the write must stop with an error
  // instead.
  fs::create_directories(game_settings_path(game2) / "inside");
  auto unreadable = game_settings_write(game2, GameSettings{});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "err.writeGameConfig");
  EXPECT_TRUE(fs::exists(game_settings_path(game2) / "inside"));
}

TEST(GameSettingsJson, PageRecordIsReadStrictlyWithZeroForMissing) {
  // "available" and "path" are accepted in the record but not taken over, which the empty path
  // below confirms.
  auto s = game_settings_from_json(
      Json{{"available", true}, {"path", "/x"}, {"width", 800}, {"fullScreen", true}});
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->width, 800);
  EXPECT_TRUE(s->full_screen);
  EXPECT_EQ(s->height, 0);
  EXPECT_EQ(s->gamma, 0);
  EXPECT_FALSE(s->path.size());

  // Null is not the same as missing: a missing height reads as 0, a null one is an error. Nor is 1
  // accepted for a boolean, although the file stores it that way. 9223372036854775808 is one above
  // the signed 64-bit maximum, so it is reported as a bad value and not as a bad type.
  struct Case {
    Json json;
    std::string error;
  } cases[] = {
      {Json{{"width", "1920"}}, "invalid type: string \"1920\", expected an integer for `width`"},
      {Json{{"gamma", 1.5}}, "invalid type: floating point `1.5`, expected an integer for `gamma`"},
      {Json{{"fullScreen", 1}}, "invalid type: integer `1`, expected a boolean for `fullScreen`"},
      {Json{{"height", nullptr}}, "invalid type: null, expected an integer for `height`"},
      {Json{{"soundVol", 9223372036854775808ULL}},
       "invalid value: integer `9223372036854775808`, expected i64 for `soundVol`"},
      {Json::array(), "invalid type: sequence, expected a map for `settings`"},
  };
  for (const auto& c : cases) {
    auto r = game_settings_from_json(c.json);
    ASSERT_FALSE(r) << c.json.dump();
    EXPECT_EQ(r.error(), c.error);
  }
  // Iteration follows the order in which the keys were written, so this pins the order of the
  // record as well as its names.
  auto keys = game_settings_json(GameSettings{});
  std::vector<std::string> order;
  for (auto it = keys.begin(); it != keys.end(); ++it) order.push_back(it.key());
  EXPECT_EQ(join(order, ","),
            "available,path,width,height,fullScreen,wideScreen,verticalSync,gamma,level,sight,"
            "shadow,waterEffect,treeDetail,grassDetail,cloudDetail,texDetail,simpleTerrain,"
            "fullGlow,spaceWarp,sunFlare,scaleUi,soundVol,musicVol");
}

TEST(GameResolutions, FixedListPlusTheFilesOwnPair) {
  TempDir dir;
  fs::path game = dir.path() / "game";
  write_text(game_settings_path(game), "[Video]\nRenderWid=1920\nRenderHei=1080\n");
  auto common = game_resolutions(game);
  // 1920x1080 is already in the fixed list, so the file's own pair does not appear a second time.
  ASSERT_EQ(common.size(), 14u);
  EXPECT_EQ(common.front(), Resolution(1024, 768));
  EXPECT_EQ(common.back(), Resolution(3840, 2160));
  EXPECT_TRUE(std::is_sorted(common.begin(), common.end()));

  write_text(game_settings_path(game), "[Video]\nRenderWid=1024\nRenderHei=600\n");
  auto with_own = game_resolutions(game);
  ASSERT_EQ(with_own.size(), 15u);
  // The extra pair is sorted in and not appended: the widths are equal, so the height 600 puts it
  // before 768.
  EXPECT_EQ(with_own[0], Resolution(1024, 600));
  EXPECT_EQ(with_own[1], Resolution(1024, 768));

  // A pair with a zero side is no usable resolution, so the list falls back to the fixed 14.
  write_text(game_settings_path(game), "[Video]\nRenderWid=0\nRenderHei=600\n");
  EXPECT_EQ(game_resolutions(game), common);
}

}  // namespace
}  // namespace tl::game
