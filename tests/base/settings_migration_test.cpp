#include "base/settings_migration.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/env_override.hpp"
#include "support/sandbox.hpp"

namespace tl {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

// An old data folder with settings, accounts and a cache, and an empty place for the new one.
class MigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.use(sandbox_);  // the install log goes into the sandbox
    write_text(old_ / "data/config.json", "{\"ui\":{}}");
    write_text(old_ / "data/accounts.json", "{\"accounts\":[\"old\"]}");
    write_text(old_ / "data/version.json", "{}");
    write_text(old_ / "cache/filecache.json", "{\"files\":{}}");
    write_text(old_ / "cache/overlays/guild.json", "{}");
  }
  // Every file below `dir`, relative, with its content.
  static std::map<std::string, std::string> files_of(const fs::path& dir) {
    std::map<std::string, std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file())
        out[fs::relative(e.path(), dir).generic_string()] = read_text(e.path());
    }
    return out;
  }
  std::string log() const { return read_text(sandbox_.install_log()); }

  test::Sandbox sandbox_;
  test::EnvOverride env_;
  fs::path old_ = sandbox_.root() / "Downloads/launcher";
  fs::path new_ = sandbox_.root() / "Game/launcher";
};

TEST_F(MigrationTest, CarriesEverythingAndEmptiesTheOldFolder) {
  auto before = files_of(old_);
  EXPECT_EQ(migrate_settings(old_, new_), Migration::kDone);
  EXPECT_EQ(files_of(new_), before);
  EXPECT_FALSE(fs::exists(old_ / "data"));
  EXPECT_FALSE(fs::exists(old_ / "cache/filecache.json"));
#ifndef _WIN32  // POSIX permission bits
  EXPECT_EQ(fs::status(new_ / "data/accounts.json").permissions(), fs::perms(0600));
#endif
  EXPECT_EQ(migrate_settings(new_, new_), Migration::kNotNeeded);
  EXPECT_EQ(migrate_settings(old_, new_), Migration::kTargetHasData);
}

// A failure part of the way through leaves nothing half-carried: without data/config.json in
// the new folder the next start carries everything again, and the old folder is untouched.
TEST_F(MigrationTest, AFailurePartOfTheWayChangesNeitherFolder) {
  write_text(new_ / "cache/overlays", "a file where the old folder has a folder");
  auto before = files_of(old_);
  EXPECT_EQ(migrate_settings(old_, new_), Migration::kFailed);
  EXPECT_EQ(files_of(old_), before);
  EXPECT_EQ(files_of(new_), (std::map<std::string, std::string>{
                                {"cache/overlays", "a file where the old folder has a folder"}}));
  EXPECT_NE(log().find("настройки перенести не удалось: "), std::string::npos);

  fs::remove(new_ / "cache/overlays");
  EXPECT_EQ(migrate_settings(old_, new_), Migration::kDone);
  EXPECT_EQ(files_of(new_), before);
}

// Accounts the new folder already holds are kept, and the old list is never deleted unless the
// new folder holds the very same file.
TEST_F(MigrationTest, TheOldAccountsAreDeletedOnlyWhereACopyRemains) {
  write_text(new_ / "data/accounts.json", "{\"accounts\":[\"new\"]}");
  EXPECT_EQ(migrate_settings(old_, new_), Migration::kDone);
  EXPECT_EQ(read_text(new_ / "data/accounts.json"), "{\"accounts\":[\"new\"]}");
  EXPECT_EQ(read_text(old_ / "data/accounts.json"), "{\"accounts\":[\"old\"]}");
  EXPECT_EQ(read_text(new_ / "data/config.json"), "{\"ui\":{}}");
  EXPECT_FALSE(fs::exists(old_ / "data/config.json"));

  // An identical copy (a run that ended before its config.json was in place) is enough.
  fs::path again = sandbox_.root() / "Again/launcher";
  write_text(old_ / "data/config.json", "{}");
  write_text(again / "data/accounts.json", "{\"accounts\":[\"old\"]}");
  EXPECT_EQ(migrate_settings(old_, again), Migration::kDone);
  EXPECT_FALSE(fs::exists(old_ / "data/accounts.json"));
  EXPECT_EQ(read_text(again / "data/accounts.json"), "{\"accounts\":[\"old\"]}");
}

}  // namespace
}  // namespace tl
