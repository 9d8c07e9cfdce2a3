/*
 * Tests moving a game folder in its two stages: check_move vets the target and returns a request,
 * and run_move copies the tree, switches the settings over and removes the old folder. The fixture
 * builds a small game with the launcher outside it and the same settings on disk and in config_.
 * The tests then compare both places, the remembered folder, the log and the reported phases after
 * a move that is refused, cancelled, repeated or completed.
 */
#include "tasks/move.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "base/install_log.hpp"
#include "base/remembered_folder.hpp"
#include "support/env_override.hpp"
#include "support/game_tree.hpp"
#include "support/links.hpp"
#include "support/sandbox.hpp"
#include "tasks/move_mark.hpp"

namespace tl::tasks {
namespace {

using test::read_text;
using test::write_text;

// The phases of the "move:progress" events, each once, in the order they first appeared.
class PhaseLog {
 public:
  // The sink keeps a pointer to this object, so the PhaseLog has to outlive the move that reports
  // to it.
  EventSink sink() {
    return EventSink([this](std::string_view name, const Json& payload) {
      std::lock_guard lock(mutex_);
      // Other events may pass through the same sink and need not carry a phase, so the name is
      // checked before the payload is read.
      if (name != "move:progress") return;
      std::string phase = payload["phase"];
      if (std::find(phases_.begin(), phases_.end(), phase) == phases_.end()) {
        phases_.push_back(phase);
      }
    });
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return phases_;
  }

 private:
  std::mutex mutex_;  // guards phases_ (events come from the move and its ticker thread)
  std::vector<std::string> phases_;
};

class MoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.use(sandbox_);
    old_ = sandbox_.root() / "Game";
    write_text(old_ / "tidal/tidalclient.exe", "client");
    // Three full pieces give a move enough steps to be cancelled part-way through the copy.
    write_text(old_ / "tidal/data/big.pck", std::string(kMovePiece * 3, 'b'));
    paths_.exe_dir = sandbox_.root() / "bin";
    paths_.game_dir = old_;
    // The data folder lies inside the game folder, so by default the settings are part of the tree
    // that is moved.
    paths_.data_dir = old_ / "launcher";
    exe_ = paths_.exe_dir / "tarvel-launcher";
    write_text(exe_, "launcher");
    Config config = default_config();
    config.game.dir = old_.string();
    // Disk and memory start out equal, so a test can tell whether a move changed either of them.
    ASSERT_TRUE(save_config(paths_.data_dir, config));
    config_.replace(config);
  }
  std::string log() const { return read_text(sandbox_.install_log()); }

  test::Sandbox sandbox_;
  test::EnvOverride env_;
  fs::path old_;
  AppPaths paths_;
  fs::path exe_;
  Guarded<Config> config_;
};

TEST_F(MoveTest, ChecksComeInTheirOrderAndSeeThroughLinksAndSpelling) {
  fs::path root = sandbox_.root();
  fs::create_directories(root / "Busy/empty-subfolder");
  write_text(root / "a-file", "x");
  tl::test::make_directory_link(old_, root / "alias");
  const auto profiles = default_config().game.profiles;
  // Turns a result into one string, "ok" or the wire form of the error, so that the table can hold
  // both outcomes.
  auto error_for = [&](const std::string& dir, const fs::path& game) {
    auto checked = check_move(dir, game, profiles);
    return checked ? std::string("ok") : checked.error().wire();
  };
  // The target is trimmed first, so blanks alone count as no folder. Then spelling and links are
  // resolved: "x/../Game" is the game folder although x does not exist, and "alias/sub/deeper"
  // lies inside it. Nesting is refused both ways, so a parent of the game folder fails too. An
  // empty subfolder is enough to make Busy count as not empty.
  const std::pair<std::string, std::string> cases[] = {
      {" \t", "err.noDir"},
      {old_.string(), "err.sameDir"},
      {old_.string() + "/", "err.sameDir"},
      {(root / "x/../Game").string(), "err.sameDir"},
      {(root / "alias").string(), "err.sameDir"},
      {(old_ / "sub").string(), "err.nestedDir"},
      {(root / "alias/sub/deeper").string(), "err.nestedDir"},
      {root.string(), "err.nestedDir"},
      {root.root_path().string(), "err.nestedDir"},
      {(root / "Busy").string(), "err.dirNotEmpty"},
      {(root / "a-file/Game").string(), "err.dirReadOnly"},
      {"  " + (root / "New/Game").string() + " ", "ok"},
  };
  for (const auto& [dir, expected] : cases) EXPECT_EQ(error_for(dir, old_), expected) << dir;
  // The write probe created the target, with its parents, and left nothing in it.
  EXPECT_TRUE(fs::is_empty(root / "New/Game"));
  // Busy serves as the game folder here and holds no client, so the target Other is refused on
  // account of the source.
  EXPECT_EQ(error_for((root / "Other").string(), root / "Busy"), "err.noClient");

  // A client running from the game folder is the fifth check.
  auto clients = test::make_game_tree(root / "Running");
  test::FakeClient client(clients[0]);
  fs::path running = root / "Running";
  // Each target would also meet another rule, which fixes the order: nesting is reported before
  // the running client, and the running client before the folder that is not empty. Fresh must not
  // exist afterwards, because the write probe that creates the target comes later than the client
  // check.
  EXPECT_EQ(error_for((running / "sub").string(), running), "err.nestedDir");
  EXPECT_EQ(error_for((root / "Busy").string(), running), "err.gameRunning");
  EXPECT_EQ(error_for((root / "Fresh").string(), running), "err.gameRunning");
  EXPECT_FALSE(fs::exists(root / "Fresh"));
}

// A relative target is taken from the working folder at the check, so the folder recorded, the
// clean-up helper's paths and the restart never depend on where the process stands later.
TEST_F(MoveTest, ARelativeTargetIsMadeAbsoluteBeforeAnythingHappens) {
  fs::path before = fs::current_path();
  fs::current_path(sandbox_.root());
  auto request = check_move(" Disks/../Moved ", old_, {});
  // The working folder is shared by the whole process, so it is put back before the first
  // assertion that could leave the test early.
  fs::current_path(before);
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->new_dir, sandbox_.root() / "Moved");
  EXPECT_TRUE(fs::is_directory(sandbox_.root() / "Moved"));
}

TEST_F(MoveTest, ACancelHalfWayLeavesEverythingAsItWas) {
  fs::path target = sandbox_.root() / "Moved";
  auto request = check_move(target.string(), old_, {});
  ASSERT_TRUE(request) << request.error();
  std::string config_before = read_text(config_path(paths_.data_dir));
  std::atomic<bool> cancel{false};
  PhaseLog phases;
  std::uint64_t pieces = 0;
  auto done =
      run_move(*request, exe_, paths_, config_, phases.sink(), cancel, [&](std::string_view) {
        // The hook sets the flag during the second piece, and the count of 2 checked below shows
        // that no third piece was begun. The big file has three pieces, and the client and the
        // settings file add at least one each.
        if (++pieces == 2) cancel = true;  // two of at least five pieces
      });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "err.cancelled");
  EXPECT_EQ(pieces, 2u);
  EXPECT_EQ(phases.seen(), (std::vector<std::string>{"scan", "copy"}));
  // The folder that check_move created goes away as well, not just the files copied into it.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(fs::file_size(old_ / "tidal/data/big.pck"), kMovePiece * 3);
  EXPECT_EQ(read_text(old_ / "tidal/tidalclient.exe"), "client");
  EXPECT_EQ(read_text(config_path(paths_.data_dir)), config_before);
  // The settings in memory, the settings file and the remembered folder are switched after the
  // copy, so a cancel during the copy must find all three untouched.
  EXPECT_EQ(config_.copy().game.dir, old_.string());
  EXPECT_FALSE(read_remembered_game_dir());
  EXPECT_NE(log().find(" UTC перенос " + old_.string() + " в " + target.string() +
                       " не удался: err.cancelled\n"),
            std::string::npos);
}

// A move killed half-way leaves a marked partial copy: the same move made again replaces it,
// while a move from another folder still finds the target in use.
TEST_F(MoveTest, ACopyLeftByAKilledMoveIsReplacedByTheSameMoveOnly) {
  fs::path target = sandbox_.root() / "Moved";
  write_text(target / "tidal/data/big.pck", "half");
  ASSERT_TRUE(mark_move(target, old_));
  // The target already holds files, yet the missing client is reported first. Once Other has a
  // client, the same call gets as far as the mark, which names a different source folder.
  EXPECT_EQ(check_move(target.string(), sandbox_.root() / "Other", {}).error(), "err.noClient");
  write_text(sandbox_.root() / "Other/tidal/tidalclient.exe", "client");
  EXPECT_EQ(check_move(target.string(), sandbox_.root() / "Other", {}).error(), "err.dirNotEmpty");

  auto request = check_move(target.string(), old_, {});
  ASSERT_TRUE(request) << request.error();
  std::atomic<bool> cancel{false};
  PhaseLog phases;
  auto done = run_move(*request, exe_, paths_, config_, phases.sink(), cancel);
  ASSERT_TRUE(done) << done.error();
  // The leftover file held the 4 bytes "half", so the full size shows that it was written again
  // and not kept.
  EXPECT_EQ(fs::file_size(target / "tidal/data/big.pck"), kMovePiece * 3);
  EXPECT_FALSE(fs::exists(target / kMoveMarkName));
  EXPECT_FALSE(fs::exists(old_));
}

TEST_F(MoveTest, SettingsFromADataFolderOutsideTheGameFollowItIntoTheNewFolder) {
  // The data folder lies elsewhere (the game folder was not writable when the launcher started).
  AppPaths paths = paths_;
  paths.data_dir = sandbox_.data_home() / "Tarvel Launcher";
  Config config = config_.copy();
  ASSERT_TRUE(save_config(paths.data_dir, config));
  write_text(paths.data_dir / "data/accounts.json", "{\"accounts\":[]}");
  write_text(paths.data_dir / "cache/filecache.json", "{}");
  // With the launcher folder gone from the game, the settings found at the target later can have
  // come from the outside data folder alone.
  fs::remove_all(old_ / "launcher");

  fs::path target = sandbox_.root() / "Disk2" / "Game";
  auto request = check_move(target.string(), old_, {});
  ASSERT_TRUE(request) << request.error();
  std::atomic<bool> cancel{false};
  PhaseLog phases;
  auto done = run_move(*request, exe_, paths, config_, phases.sink(), cancel);
  ASSERT_TRUE(done) << done.error();
  // The launcher lies in bin, outside the moved folder, so it can go on running from where it is
  // and exe_dir stays the same.
  EXPECT_FALSE(done->restart);
  EXPECT_EQ(phases.seen(), (std::vector<std::string>{"scan", "copy", "clean"}));
  EXPECT_EQ(done->paths.game_dir, target);
  EXPECT_EQ(done->paths.data_dir, target / "launcher");
  EXPECT_EQ(done->paths.exe_dir, paths.exe_dir);
  EXPECT_FALSE(done->paths.detected);
  // The path goes through the JSON writer on the expected side too, so characters that need
  // escaping, such as backslashes, compare equal.
  EXPECT_EQ(dump_json(move_json(*request, *done)),
            "{\"dir\":" + Json(target.string()).dump() + ",\"restart\":false}");

  EXPECT_FALSE(fs::exists(old_));
  EXPECT_EQ(fs::file_size(target / "tidal/data/big.pck"), kMovePiece * 3);
  EXPECT_EQ(read_text(target / "launcher/data/accounts.json"), "{\"accounts\":[]}");
  EXPECT_TRUE(fs::exists(target / "launcher/cache/filecache.json"));
  // The settings are moved and not just copied: the account file must be gone from the old data
  // folder once it is in the new one.
  EXPECT_FALSE(fs::exists(paths.data_dir / "data/accounts.json"));
  // The new folder has to be recorded in the settings file, in memory and in the remembered
  // folder. If one were left behind, a later reader would be sent to the deleted old folder.
  EXPECT_EQ(parse_config(read_text(config_path(target / "launcher")))->game.dir, target.string());
  EXPECT_EQ(config_.copy().game.dir, target.string());
  EXPECT_EQ(read_remembered_game_dir(), target.string());
  EXPECT_NE(log().find(" UTC игра перенесена из " + old_.string() + " в " + target.string() + "\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tl::tasks
