/*
 * Checks how the game and data folders are chosen from the executable's place, the working folder
 * and a configured path, without touching the disk. A World lists the client folders and the
 * writable ones, and its env() turns them into the callbacks that resolve_folders asks. The tables
 * are written with Linux paths, and both input and expectations pass through native() or
 * native_text(), so the same rows hold on Windows.
 */
#include "base/folders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tl {
namespace {

// The tables speak Linux paths; on Windows the same places lie on a drive (an absolute path
// there starts with one).
fs::path native(const fs::path& path) {
#ifdef _WIN32
  // "/G" becomes "C:/G". An empty or relative path stays as it is, so a relative one is still
  // relative on Windows.
  if (std::string text = path.string(); !text.empty() && text[0] == '/') return "C:" + text;
#endif
  return path;
}

// Does the same for the raw configured text, whose blanks must survive because trimming them is
// under test: "  /Other" becomes "  C:/Other". Text of blanks alone has no first character to look
// at and is left alone.
std::optional<std::string> native_text(std::optional<std::string> text) {
#ifdef _WIN32
  if (text) {
    std::size_t first = text->find_first_not_of(" \t");
    if (first != std::string::npos && (*text)[first] == '/') text->insert(first, "C:");
  }
#endif
  return text;
}

// A world of folders for resolution: which folders hold a client and which are writable.
struct World {
  std::set<fs::path> clients;
  // Paths are compared whole, so a writable folder says nothing about its parent or its
  // subfolders. A row has to name the very data folder it expects to be usable.
  std::set<fs::path> writable;
  // The callbacks keep a pointer to this World, so it must outlive the returned FolderEnv. The
  // tests hold it in a local variable or in the table.
  FolderEnv env(const fs::path& exe, std::optional<fs::path> cwd = std::nullopt) const {
    FolderEnv e;
    e.exe = native(exe);
    if (cwd) e.cwd = native(*cwd);
    e.is_client_folder = [this](const fs::path& p) {
      return std::any_of(clients.begin(), clients.end(),
                         [&](const fs::path& c) { return native(c) == p; });
    };
    e.writable = [this](const fs::path& p) {
      return std::any_of(writable.begin(), writable.end(),
                         [&](const fs::path& w) { return native(w) == p; });
    };
    // The last resort for data. It is not listed as writable in the read-only row, yet that row
    // expects "Tarvel Launcher" below it.
    e.roaming = native("/home/u/.local/share");
    return e;
  }
};

TEST(FolderResolution, Cases) {
  struct Case {
    const char* name;
    World world;
    fs::path exe;
    std::optional<fs::path> cwd;
    // No value means nothing was configured. Blank or relative text must lead to the same search,
    // with `detected` true.
    std::optional<std::string> configured;
    fs::path game;
    fs::path data;
    // False when the configured folder decided the result, true when the folder was found by
    // searching.
    bool detected;
  } cases[] = {
      {"launcher subfolder beside the client",
       {{"/G"}, {"/G/launcher"}},
       "/G/launcher/tarvel-launcher",
       {},
       {},
       "/G",
       "/G/launcher",
       true},
      {"downloads folder with nothing around",
       {{}, {"/home/u/Downloads/launcher"}},
       "/home/u/Downloads/tarvel-launcher",
       {},
       {},
       "/home/u/Downloads",
       "/home/u/Downloads/launcher",
       true},
      {"folder named Launcher without client takes the parent",
       {{}, {"/X/Launcher"}},
       "/X/Launcher/tarvel-launcher",
       {},
       {},
       "/X",
       "/X/Launcher",
       true},
      {"read-only everywhere falls back to the user's data folder",
       {{"/opt/Game"}, {}},
       "/opt/Game/tarvel-launcher",
       {},
       {},
       "/opt/Game",
       "/home/u/.local/share/Tarvel Launcher",
       true},
      {"configured folder comes first",
       {{"/G", "/Other"}, {"/Other/launcher"}},
       "/G/launcher/tarvel-launcher",
       {},
       "/Other",
       "/Other",
       "/Other/launcher",
       false},
      {"configured folder without client is still used",
       {{"/G"}, {"/New/launcher"}},
       "/elsewhere/tarvel-launcher",
       {},
       "/New",
       "/New",
       "/New/launcher",
       false},
      {"blank configured folder counts as none",
       {{"/G"}, {"/G/launcher"}},
       "/G/launcher/tarvel-launcher",
       {},
       "   ",
       "/G",
       "/G/launcher",
       true},
      {"configured folder with blanks around it is that folder",
       {{"/G", "/Other"}, {"/Other/launcher"}},
       "/G/launcher/tarvel-launcher",
       {},
       "  /Other \t",
       "/Other",
       "/Other/launcher",
       false},
      {"configured folder with blanks and no client yet",
       {{}, {"/New/launcher"}},
       "/elsewhere/tarvel-launcher",
       {},
       " /New",
       "/New",
       "/New/launcher",
       false},
      {"relative configured folder counts as none",
       {{"/G"}, {"/G/launcher", "Game/launcher"}},
       "/G/launcher/tarvel-launcher",
       "/W",
       "Game",
       "/G",
       "/G/launcher",
       true},
      {"working folder is the last candidate",
       {{"/W"}, {"/W/launcher"}},
       "/bin2/tarvel-launcher",
       "/W",
       {},
       "/W",
       "/W/launcher",
       true},
      {"exe side chosen when the game side is read-only",
       {{"/G"}, {"/E/launcher"}},
       "/E/tarvel-launcher",
       "/G",
       {},
       "/G",
       "/E/launcher",
       true},
  };
  for (const auto& c : cases) {
    auto r = resolve_folders(native_text(c.configured), c.world.env(c.exe, c.cwd));
    // Stops at the first row without a result, since the checks below read through `r`.
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->game_dir, native(c.game)) << c.name;
    EXPECT_EQ(r->data_dir, native(c.data)) << c.name;
    EXPECT_EQ(r->exe_dir, native(c.exe).parent_path()) << c.name;
    EXPECT_EQ(r->detected, c.detected) << c.name;
  }
}

TEST(FolderResolution, NoExecutableIsAnError) {
  World w;
  FolderEnv env = w.env("/x");
  // The rest of the environment stays filled in, so the missing executable is the only possible
  // cause of the error.
  env.exe.reset();
  auto r = resolve_folders(std::nullopt, env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "current_exe");
}

// What counts is the folder two levels above the executable, in any letter case. In
// "/src/target/tarvel-launcher" the name is only one level above, so that is no development copy.
TEST(DevelopmentCopy, TargetTwoLevelsAbove) {
  EXPECT_TRUE(is_dev_copy("/src/target/dev/tarvel-launcher"));
  EXPECT_TRUE(is_dev_copy("/src/TARGET/release/tarvel-launcher"));
  EXPECT_FALSE(is_dev_copy("/src/target/tarvel-launcher"));
  EXPECT_FALSE(is_dev_copy("/Game/launcher/tarvel-launcher"));
}

}  // namespace
}  // namespace tl
