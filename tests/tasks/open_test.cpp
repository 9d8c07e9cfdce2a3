/*
 * Tests the checks made before something is handed to the system to open. vet_link returns a web
 * or mail address in the form to be opened, vet_folder returns a resolved folder inside the game
 * or data folder, and graphics_log_folder returns the graphics log folder once it holds a log. The
 * first two tests run tables in which an empty expected value stands for a refusal.
 */
#include "tasks/open.hpp"

#include <gtest/gtest.h>

#include "support/links.hpp"
#include "support/sandbox.hpp"

namespace tl::tasks {
namespace {

using test::write_text;

TEST(VetLink, OpensOnlyTheAllowedKindsOfAddresses) {
  ServerConfig server;
  // Plain http is accepted for the hosts named in these settings, while https may go to other
  // hosts as well. The scheme and port given here do not matter: port 8080 is configured, yet the
  // cases below open the same host on the default port and on 81.
  server.manifest_url = "http://patch.tarvel.test:8080/gh/manifest.json";
  server.content_url = "https://cdn.tarvel.test/content.json";
  server.site_url = "https://tarvel.test";
  server.register_url = "http://10.0.0.5/register";
  server.auth_url = "http://[::1]:9000/api";
  struct Case {
    std::string url;
    std::string opened;  // "" when refused with err.badLink
  } cases[] = {
      {"https://tarvel.test/support", "https://tarvel.test/support"},
      {"  https://forum.example.org/t/1?x=y#z ", "https://forum.example.org/t/1?x=y#z"},
      {"HTTPS://Example.org", "https://Example.org/"},
      {"mailto:support@tarvel.test", "mailto:support@tarvel.test"},
      {"mailto:support@tarvel.test?subject=Grey%20Harbor",
       "mailto:support@tarvel.test?subject=Grey%20Harbor"},
      {"http://patch.tarvel.test/news.html", "http://patch.tarvel.test/news.html"},
      {"http://PATCH.tarvel.test:81/", "http://PATCH.tarvel.test:81/"},
      {"http://[::1]/x", "http://[::1]/x"},
      {"http://cdn.tarvel.test/", "http://cdn.tarvel.test/"},  // the content address's host
      // The host is checked as the opener reads the address handed to it: "10%2e5" decoded is
      // "10.5", the short form of 10.0.0.5.
      {"http://10%2e5/news", "http://10.0.0.5/news"},
      {"http://10%2e6/news", ""},
      {"http://evil.test/news.html", ""},
      {"http://patch.tarvel.test.evil.test/", ""},
      {"http://user@patch.tarvel.test/", ""},
      {"https://user:pw@tarvel.test/", ""},
      {"https://user@tarvel.test/", ""},
      {"https://:pw@tarvel.test/", ""},
      {"https://@tarvel.test/", ""},
      // Without "//" (or with other slashes) browsers still read user information.
      {"https:user:pw@evil.test/", ""},
      {"https:tarvel.test@evil.test", ""},
      {"https:/user@evil.test/", ""},
      {"https:\\\\user@evil.test/", ""},
      {"https:///user:pw@evil.test/", ""},
      {"http:user@patch.tarvel.test/", ""},
      {"https:tarvel.test/support", "https://tarvel.test/support"},
      {"HTTPS:\\tarvel.test", "https://tarvel.test/"},
      {"http:patch.tarvel.test/news.html", "http://patch.tarvel.test/news.html"},
      {"mailto://user:pw@tarvel.test", ""},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"data:text/html,<b>x</b>", ""},
      {"ftp://tarvel.test/", ""},
      {"-https://tarvel.test", ""},
      {"--help", ""},
      {"#", ""},
      {"", ""},
      {"tarvel.test/support", ""},
      {"https://tarvel.test/a\nb", ""},
      {"mailto:a b@tarvel.test", ""},
  };
  for (const auto& c : cases) {
    auto vetted = vet_link(c.url, server);
    // The refused value is printed if an address was accepted by mistake, which shows how it was
    // read.
    if (c.opened.empty()) {
      ASSERT_FALSE(vetted) << c.url << " -> " << *vetted;
      EXPECT_EQ(vetted.error(), "err.badLink") << c.url;
    } else {
      ASSERT_TRUE(vetted) << c.url;
      EXPECT_EQ(*vetted, c.opened) << c.url;
    }
  }
}

TEST(VetFolder, OnlyExistingFoldersOfTheGameOrTheDataFolderAfterResolvingLinks) {
  test::TempDir dir;
  fs::path game = dir.path() / "Game";
  fs::path data = dir.path() / "Data";
  fs::path outside = dir.path() / "Outside";
  fs::create_directories(game / "tidal/userdata");
  fs::create_directories(data / "logs");
  fs::create_directories(outside);
  write_text(game / "tidal/readme.txt", "x");
  // This link lies in the game folder but leads out of it, and the next one does the reverse. The
  // real location decides, so the first is refused and the second opens as the tidal folder.
  tl::test::make_directory_link(outside, game / "escape");
  tl::test::make_directory_link(game / "tidal", dir.path() / "shortcut-to-tidal");
  struct Case {
    fs::path path;
    fs::path opened;  // empty when refused
  } cases[] = {
      {game, game},
      {game / "tidal/userdata", game / "tidal/userdata"},
      {game / "tidal/userdata/../../tidal", game / "tidal"},
      {data / "logs", data / "logs"},
      {dir.path() / "shortcut-to-tidal", game / "tidal"},
      {game / "..", {}},
      {game / "tidal/../..", {}},
      {game / "escape", {}},
      {outside, {}},
      {"/etc", {}},
      {game / "tidal/readme.txt", {}},
      {game / "missing", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto vetted = vet_folder(c.path.string(), game, data);
    if (c.opened.empty()) {
      ASSERT_FALSE(vetted) << c.path;
      EXPECT_EQ(vetted.error(), "err.notClientFolder") << c.path;
    } else {
      ASSERT_TRUE(vetted) << c.path;
      EXPECT_EQ(*vetted, c.opened) << c.path;
    }
  }
}

TEST(GraphicsLogFolder, NeedsAnEntryWithTheLogExtensionInAnyCase) {
  test::TempDir dir;
  fs::path folder = dir.path() / "logs/graphics";
  // The folder does not exist yet, and that gives the same error as a folder without a log.
  EXPECT_EQ(graphics_log_folder(dir.path()).error(), "err.noGraphicsLog");
  // None of these has the extension .log: the first ends in .txt, "log" has no extension, ".log"
  // counts as a bare name under the filesystem rules, and "dxvk.log.old" has the extension .old.
  write_text(folder / "d3d9.txt", "x");
  write_text(folder / "log", "x");
  write_text(folder / ".log", "x");
  write_text(folder / "dxvk.log.old", "x");
  EXPECT_EQ(graphics_log_folder(dir.path()).error(), "err.noGraphicsLog");
  write_text(folder / "TIDALCLIENT_D3D9.LOG", "x");
  auto found = graphics_log_folder(dir.path());
  ASSERT_TRUE(found);
  // The result is the folder to open, not the log file that was found in it.
  EXPECT_EQ(*found, folder);
}

}  // namespace
}  // namespace tl::tasks
