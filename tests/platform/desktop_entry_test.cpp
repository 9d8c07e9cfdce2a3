/*
 * Checks that .desktop entries start exactly the program they were written for, and that reading
 * or changing an entry leaves the rest of it alone. The first tests work on strings in memory, the
 * later ones write files into temporary folders and read them back. Exec lines are judged by
 * expected text, by a second reader kept here, by the launcher's own reader, by
 * desktop-file-validate and by a real launch through gio, so one shared mistake is unlikely to
 * pass. On Windows a single skipped test takes the place of all this.
 */
#ifdef _WIN32
#include <gtest/gtest.h>

TEST(DesktopEntry, LinuxOnly) {
  GTEST_SKIP() << "Linux only: .desktop entries; Windows writes .lnk shortcuts (ShortcutsTest)";
}
#else
#include "platform/linux/desktop_entry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/shortcuts.hpp"
#include "support/launcher_process.hpp"
#include "support/sandbox.hpp"

namespace tl::platform {
namespace {

using namespace std::chrono_literals;
using test::read_text;
using test::run_process;
using test::TempDir;
using test::write_text;

// An Exec value read the way the desktop entry format defines it, written apart from the
// launcher's reader: first the general escapes of string values (\s \n \t \r \\), then the
// arguments split at blanks with double-quoted ones taking \" \` \$ \\ as escapes, then "%%" as a
// literal percent sign.
std::vector<std::string> exec_argv_per_format(std::string_view value) {
  // Two passes are needed because the escapes are nested. A "$" stands in the file behind two
  // backslashes: this pass leaves one, and the quoted-argument rules below then turn that pair
  // into a plain "$".
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char n = value[++i];
      // An unknown escape loses its backslash here, whereas desktop::unescape_value keeps it. A
      // lone backslash at the end goes to the other branch and stays.
      unescaped += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      unescaped += value[i];
    }
  }
  std::vector<std::string> argv;
  std::string current;
  // Kept apart from current.empty() so that a pair of quotes with nothing inside still counts as
  // an argument.
  bool in_arg = false;
  bool quoted = false;
  for (std::size_t i = 0; i < unescaped.size(); ++i) {
    char c = unescaped[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
        current += '%';
        ++i;
      } else if (c == '\\' && i + 1 < unescaped.size() &&
                 std::string_view("\"`$\\").find(unescaped[i + 1]) != std::string_view::npos) {
        current += unescaped[++i];
      } else {
        current += c;
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_arg) argv.push_back(current);
      current.clear();
      in_arg = false;
    } else if (c == '"') {
      // A quote does not start a new argument by itself: text touching it on either side joins the
      // same one.
      quoted = in_arg = true;
    } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
      current += '%';
      in_arg = true;
      ++i;
    } else {
      current += c;
      in_arg = true;
    }
  }
  // The last argument has no blank after it to push it out.
  if (in_arg) argv.push_back(current);
  return argv;
}

struct ExecCase {
  std::string target;
  std::string exec_line;  // as it stands in the file, after "Exec="
};

TEST(DesktopEntry, QuotesTheExecTargetAsTheFormatRequires) {
  // A C++ literal halves its backslashes, so four in this table are two in the file. A "%" is
  // doubled but does not force quotes; blanks and characters with a shell meaning do.
  const ExecCase cases[] = {
      {"/usr/bin/tarvel-launcher", "/usr/bin/tarvel-launcher"},
      {"/home/иван/Игры/tarvel-launcher", "/home/иван/Игры/tarvel-launcher"},
      {"/opt/Tarvel Launcher/tarvel-launcher", "\"/opt/Tarvel Launcher/tarvel-launcher\""},
      {"/games/100%/tarvel-launcher", "/games/100%%/tarvel-launcher"},
      {"/games/50% off/x", "\"/games/50%% off/x\""},
      {"/g/say \"hi\"/x", "\"/g/say \\\\\"hi\\\\\"/x\""},
      {"/g/$HOME/x", "\"/g/\\\\$HOME/x\""},
      {"/g/`id`/x", "\"/g/\\\\`id\\\\`/x\""},
      {"/g/back\\slash/x", "\"/g/back\\\\\\\\slash/x\""},
      {"/g/it's/x", "\"/g/it's/x\""},
      {"/g/a;b&c|d/x", "\"/g/a;b&c|d/x\""},
      {"/g/tab\there/x", "\"/g/tab\\there/x\""},
      {"/g/~/(x)/#1*?<>", "\"/g/~/(x)/#1*?<>\""},
  };
  for (const auto& c : cases) {
    std::string text = desktop::entry_text({"Name", {c.target}, "", "net.tarvel.launcher"});
    auto value = desktop::entry_value(text, "Exec");
    ASSERT_TRUE(value.has_value()) << text;
    EXPECT_EQ(*value, c.exec_line) << c.target;
    // The line above compares the exact spelling; this one checks its meaning, so a wrong
    // expectation in the table would show up too.
    EXPECT_EQ(exec_argv_per_format(*value), std::vector<std::string>{c.target}) << c.target;
    EXPECT_EQ(desktop::entry_value(text, "StartupWMClass"), "net.tarvel.launcher");
    // The launcher's reader works in two steps: split_exec expects a value whose general escapes
    // are already undone.
    auto back = desktop::split_exec(desktop::unescape_value(*value));
    ASSERT_TRUE(back.has_value()) << c.target;
    EXPECT_EQ(*back, std::vector<std::string>{c.target});
  }
}

TEST(DesktopEntry, ReadsExecLinesOfOtherProgramsAndEscapedValues) {
  // Field codes such as %U come back unexpanded, and "env A=1" is split like other words.
  EXPECT_EQ(desktop::split_exec("env A=1 \"/opt/a b/prog\" --x %U"),
            (std::vector<std::string>{"env", "A=1", "/opt/a b/prog", "--x", "%U"}));
  EXPECT_EQ(desktop::split_exec("  prog   \"\"  "), (std::vector<std::string>{"prog", ""}));
  // An unclosed quote is refused as a whole instead of giving a guessed argument.
  EXPECT_EQ(desktop::split_exec("\"/opt/open"), std::nullopt);
  EXPECT_EQ(desktop::unescape_value("\\sa\\\\b\\nc\\qd"), " a\\b\nc\\qd");
  // Only the leading blank needs \s; blanks inside a value can stand as they are.
  EXPECT_EQ(desktop::escape_value(" lead\\tab\t"), "\\slead\\\\tab\\t");
}

TEST(DesktopEntry, SetsAKeyOnlyInTheMainGroup) {
  std::string text =
      "# comment\n[Desktop Entry]\nName=X\nIcon=old\nExec=x\n\n[Desktop Action new]\nIcon=keep\n";
  EXPECT_EQ(
      desktop::with_entry_value(text, "Icon", "new"),
      "# comment\n[Desktop Entry]\nName=X\nIcon=new\nExec=x\n\n[Desktop Action new]\nIcon=keep\n");
  // A missing key goes directly below the group header, before the keys already there.
  EXPECT_EQ(desktop::with_entry_value("[Desktop Entry]\nName=X\n", "Icon", "new"),
            "[Desktop Entry]\nIcon=new\nName=X\n");
  EXPECT_EQ(desktop::entry_value(text, "Icon"), "old");
  EXPECT_EQ(desktop::entry_value("[Other]\nIcon=x\n", "Icon"), std::nullopt);
}

// Paths that a launcher may be installed under; each must still start the right program.
const char* const kAwkwardFolders[] = {
    "plain",       "with blanks", "say \"hi\" it's $HOME `id` back\\slash", "100% & 50%% ; (x) #1",
    "Игры Тарвел",
};

TEST(Shortcut, WritesEntriesThatTheValidatorAccepts) {
  // A missing tool fails the test instead of skipping it, so the check cannot drop out unnoticed.
  ASSERT_TRUE(fs::exists("/usr/bin/desktop-file-validate")) << "desktop-file-utils is missing";
  TempDir dir;
  for (const char* folder : kAwkwardFolders) {
    fs::path target = dir.path() / folder / "tarvel-launcher";
    fs::path file = dir.path() / "apps" / (std::string(folder) + ".desktop");
    // write_shortcut returns an error or nothing, so ASSERT_FALSE means success. The target does
    // not exist here, and writing an entry does not depend on it.
    ASSERT_FALSE(write_shortcut(
        file, {"Tarvel GH 1.4.2", target, target.parent_path(), "net.tarvel.launcher"}))
        << folder;
    auto status = fs::status(file);
    EXPECT_NE(status.permissions() & fs::perms::owner_exec, fs::perms::none);
    auto run = run_process("/usr/bin/desktop-file-validate", {file.string()},
                           {{"PATH", "/usr/bin:/bin"}}, dir.path());
    EXPECT_EQ(run.exit_code, 0) << folder << "\n" << run.out << run.err;
    // The validator can print warnings and still exit with 0, so its output has to be empty as
    // well.
    EXPECT_EQ(run.out + run.err, "") << folder;
    std::string text = read_text(file);
    EXPECT_EQ(exec_argv_per_format(*desktop::entry_value(text, "Exec")),
              std::vector<std::string>{target.string()});
    EXPECT_EQ(desktop::unescape_value(*desktop::entry_value(text, "Path")),
              target.parent_path().string());
  }
  EXPECT_FALSE(fs::exists(dir.path() / "apps" / "plain.desktop.tmp"));
}

TEST(Shortcut, RefusesTextsTheFormatCannotHold) {
  TempDir dir;
  // A control character in the name, then a byte in the path that UTF-8 never contains: both must
  // give an error.
  EXPECT_TRUE(
      write_shortcut(dir.path() / "a.desktop", {"bad\x01name", "/usr/bin/x", "/usr/bin", "icon"}));
  EXPECT_TRUE(
      write_shortcut(dir.path() / "b.desktop", {"name", "/usr/bin/\xff", "/usr/bin", "icon"}));
  EXPECT_FALSE(fs::exists(dir.path() / "a.desktop"));
}

// A real desktop-entry launcher (GLib's) starts the program the entry names. GLib cannot load an
// entry whose program path holds "%" (it looks the path up before expanding "%%"), so the
// folder with "%" is covered by the validator and the reader above.
TEST(Shortcut, AGlibLauncherStartsTheRightProgram) {
  ASSERT_TRUE(fs::exists("/usr/bin/gio")) << "gio (libglib2.0-bin) is missing";
  TempDir dir;
  int n = 0;
  for (const char* folder : kAwkwardFolders) {
    if (std::string_view(folder).find('%') != std::string_view::npos) continue;
    fs::path target = dir.path() / folder / "tarvel-launcher";
    // Each folder gets its own marker, as one left by an earlier round would otherwise pass for a
    // start.
    fs::path marker = dir.path() / ("started-" + std::to_string(++n));
    // The script records its own path and working folder, which proves both Exec and Path. MARKER
    // reaches it through the environment given to gio.
    write_text(target, "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$(pwd)\" > \"$MARKER\"\n");
    fs::permissions(target, fs::perms::owner_all);
    fs::path file = dir.path() / "apps" / "t.desktop";
    ASSERT_FALSE(write_shortcut(file, {"T", target, target.parent_path(), "net.tarvel.launcher"}));
    auto run = run_process(
        "/usr/bin/gio", {"launch", file.string()},
        {{"PATH", "/usr/bin:/bin"}, {"HOME", dir.path().string()}, {"MARKER", marker.string()}},
        dir.path());
    ASSERT_EQ(run.exit_code, 0) << folder << "\n" << run.err;
    // gio may return before the program has run, so this polls for up to 200 times 10 ms, two
    // seconds.
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) std::this_thread::sleep_for(10ms);
    // The shell creates the marker before printf fills it, so the file can exist while still
    // empty.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(read_text(marker), target.string() + "|" + target.parent_path().string()) << folder;
  }
}

TEST(Shortcut, IconRefreshTouchesOnlyEntriesOfThisExecutable) {
  TempDir dir;
  fs::path exe = dir.path() / "Tarvel Launcher" / "tarvel-launcher";
  fs::path mine = dir.path() / "mine.desktop";
  fs::path other = dir.path() / "other.desktop";
  fs::path prefix = dir.path() / "prefix.desktop";
  ASSERT_FALSE(write_shortcut(mine, {"Mine", exe, exe.parent_path(), "old-icon"}));
  ASSERT_FALSE(write_shortcut(other, {"Other", "/usr/bin/other", "/usr/bin", "other-icon"}));
  // This path begins with the whole path of `exe` and goes on with "-old", so comparing only the
  // beginning would wrongly change the entry.
  write_text(prefix, "[Desktop Entry]\nType=Application\nName=P\nExec=\"" + exe.string() +
                         "-old\"\nIcon=p\n");
  // The entry names the launcher through a link to its folder; the running one sees the real path.
  write_text(exe, "launcher");
  write_text(exe.string() + "-old", "an older launcher");
  fs::create_directory_symlink(exe.parent_path(), dir.path() / "link");
  fs::path linked = dir.path() / "linked.desktop";
  ASSERT_FALSE(write_shortcut(linked, {"L", dir.path() / "link" / "tarvel-launcher", "", "old"}));
  std::string other_before = read_text(other);
  std::string prefix_before = read_text(prefix);

  for (const auto& file : {mine, other, prefix, linked}) {
    // No error also covers entries left alone; the checks below tell which ones changed.
    EXPECT_FALSE(refresh_shortcut_icon(file, exe, "net.tarvel.launcher")) << file;
  }
  EXPECT_EQ(desktop::entry_value(read_text(mine), "Icon"), "net.tarvel.launcher");
  EXPECT_EQ(desktop::entry_value(read_text(mine), "Name"), "Mine");
  EXPECT_EQ(desktop::entry_value(read_text(linked), "Icon"), "net.tarvel.launcher");
  // The refresh rewrites the file, and the execute bit must survive that.
  EXPECT_NE(fs::status(mine).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(read_text(other), other_before);
  EXPECT_EQ(read_text(prefix), prefix_before);
  // An entry that is not there is an error, unlike one that belongs to another program.
  EXPECT_TRUE(refresh_shortcut_icon(dir.path() / "missing.desktop", exe, "x"));
}

}  // namespace
}  // namespace tl::platform
#endif
