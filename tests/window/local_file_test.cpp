/*
 * Checks which tarvel-file addresses resolve to a file and with what status and content type. Each
 * test builds a small tree of real files and symbolic links, turns paths into addresses, and
 * passes them to resolve_local_file together with the allowed folders. The links matter as much as
 * the names: the verdict follows the place and type of the file a link ends at.
 */
#include "window/local_file.hpp"

#include <gtest/gtest.h>

#include "support/sandbox.hpp"

namespace tl::window {
namespace {

namespace fs = std::filesystem;
using test::write_text;

// "tarvel-file://local" + the path with every segment percent-encoded the way the page does it.
std::string address(const fs::path& path) {
  std::string out = "tarvel-file://local";
  // relative_path() drops the leading slash, so the loop writes exactly one slash before each
  // segment and none of them gets encoded.
  for (const auto& part : path.relative_path()) {
    out += '/';
    // Goes byte by byte and unsigned: isalnum is undefined for negative values, and a UTF-8 letter
    // becomes one escape per byte. The name "logo #1.png" comes out as "logo%20%231.png".
    for (unsigned char c : part.string()) {
      if (std::isalnum(c) ||
          std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
        out += static_cast<char>(c);
      } else {
        // Room for the percent sign, two hex digits and the terminating NUL.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
  }
  return out;
}

// A home with the launcher's data folder, a game with a skin folder, and private files beside.
struct Disk {
  test::TempDir dir;
  // Resolved up front because the temporary folder may itself sit behind a link, and the tests
  // compare returned paths with ones built from this root.
  fs::path root = fs::canonical(dir.path());
  fs::path appdata = root / "share/Tarvel Launcher";
  fs::path exe_dir = root / "Games/Grey Harbor/launcher";
  // Has a picture's extension on purpose, so a refusal has to come from its location and not from
  // its type.
  fs::path secret = root / "home/.ssh/id.png";
  std::vector<fs::path> allowed{appdata, exe_dir};

  Disk() {
    write_text(appdata / "hero.webp", "w");
    write_text(appdata / "data/accounts.json", "{}");
    write_text(exe_dir / "skin/logo #1.png", "p");
    write_text(root / "elsewhere/launcher/skin/bg.jpg", "j");
    write_text(root / "elsewhere/launcher/skin.png", "s");
    write_text(root / "Игры/launcher/skin/фон.mp4", "v");
    write_text(secret, "k");
    write_text(root / "home/notes.txt", "t");
    // A directory with a picture's name, to show that the extension alone is not enough.
    fs::create_directories(appdata / "folder.png");
    fs::create_symlink(secret, appdata / "link-out.png");
    // Both ends lie in allowed folders, so only the .json type of the target can get this link
    // refused.
    fs::create_symlink(appdata / "data/accounts.json", exe_dir / "skin/accounts.png");
    fs::create_symlink(exe_dir / "skin/logo #1.png", root / "home/link-in.png");
  }
};

// A missing file gives 404 only inside an allowed place; elsewhere it gives 403, the same as a
// file that exists, so the status does not reveal what is on the disk. The plain dot-dot case
// climbs from share/Tarvel Launcher two levels up to the root and then names the existing secret
// file, so it is a real escape and not merely a bad path.
TEST(LocalFile, ServesPicturesAndVideosOnlyWhereAllowed) {
  Disk disk;
  struct Case {
    const char* name;
    std::string uri;
    int status;
    std::string type;
  };
  const Case cases[] = {
      {"in the data folder", address(disk.appdata / "hero.webp"), 200, "image/webp"},
      {"beside the launcher, encoded name", address(disk.exe_dir / "skin/logo #1.png"), 200,
       "image/png"},
      {"any launcher/skin folder", address(disk.root / "elsewhere/launcher/skin/bg.jpg"), 200,
       "image/jpeg"},
      {"non-ASCII path", address(disk.root / "Игры/launcher/skin/фон.mp4"), 200, "video/mp4"},
      {"a link that leads into an allowed place", address(disk.root / "home/link-in.png"), 200,
       "image/png"},
      {"query and fragment ignored", address(disk.appdata / "hero.webp") + "?v=2#x", 200,
       "image/webp"},
      {"outside every pattern", address(disk.secret), 403, ""},
      {"skin as a file name is no folder", address(disk.root / "elsewhere/launcher/skin.png"), 403,
       ""},
      {"dot-dot out of an allowed folder",
       "tarvel-file://local" + (disk.appdata.string() + "/../../home/.ssh/id.png"), 403, ""},
      {"encoded dot-dot", address(disk.appdata) + "/%2E%2E/%2E%2E/home/.ssh/id.png", 403, ""},
      {"a link that leads out", address(disk.appdata / "link-out.png"), 403, ""},
      {"a picture name on a data file", address(disk.exe_dir / "skin/accounts.png"), 403, ""},
      {"not a picture", address(disk.appdata / "data/accounts.json"), 403, ""},
      {"not a picture outside", address(disk.root / "home/notes.txt"), 403, ""},
      {"a folder", address(disk.appdata / "folder.png"), 403, ""},
      {"missing where allowed", address(disk.appdata / "gone.png"), 404, ""},
      {"missing elsewhere tells nothing", address(disk.root / "home/gone.png"), 403, ""},
      {"broken escape", address(disk.appdata) + "/hero%2.webp", 403, ""},
      {"NUL byte", address(disk.appdata) + "/hero.webp%00.png", 403, ""},
      {"another host", "tarvel-file://other" + disk.appdata.string() + "/hero.webp", 403, ""},
      {"relative path", "tarvel-file://local", 403, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalFileAnswer answer = resolve_local_file(c.uri, disk.allowed);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.content_type, c.type);
    // The file is checked only on success; refusals are judged by status and empty type alone.
    if (c.status == 200) {
      EXPECT_TRUE(fs::is_regular_file(answer.file));
    }
  }
}

TEST(LocalFile, AllowedFoldersAreComparedByTheirRealPath) {
  Disk disk;
  // The data folder reached through a link still counts as the data folder.
  fs::create_directory_symlink(disk.appdata, disk.root / "appdata-link");
  LocalFileAnswer answer =
      resolve_local_file(address(disk.appdata / "hero.webp"), {disk.root / "appdata-link"});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.file, disk.appdata / "hero.webp");
  // A folder that shares a name prefix is not inside it.
  write_text(disk.root / "share/Tarvel Launcher2/x.png", "x");
  // "Tarvel Launcher2" begins with the text "Tarvel Launcher", so comparing the paths as plain
  // strings would wrongly let this file in.
  EXPECT_EQ(
      resolve_local_file(address(disk.root / "share/Tarvel Launcher2/x.png"), disk.allowed).status,
      403);
}

}  // namespace
}  // namespace tl::window
