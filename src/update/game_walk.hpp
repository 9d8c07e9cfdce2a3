#pragma once
// The walk of a game folder: every regular file below it, for the metadata of a check and for
// finding files the release does not know (pruning), in one pass.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/file_meta.hpp"

namespace tl::update {

// Calls `on_file` with the game-relative path ("a/b/c") of every regular file below `root`,
// depth first, in the order the file system lists each folder; the files of one folder come one
// after another. Symbolic links are never followed nor reported; a folder for which
// `skip_folder(relative path)` is true is not entered; a folder that cannot be read is skipped
// silently. `stop` (may be empty) is asked before each entry: false when the walk stopped for
// it, true when it went through.
bool walk_game_files(const std::filesystem::path& root,
                     const std::function<bool(std::string_view)>& skip_folder,
                     const std::function<void(std::string_view)>& on_file,
                     const std::function<bool()>& stop = {});

// The regular files a walk met, in its order, each with its metadata (none when it could not be
// read, or the file was gone by then). The paths sit in one block of text: no string per file.
class WalkedFiles {
 public:
  void add(std::string_view path, std::optional<FileMeta> meta);
  std::size_t size() const { return files_.size(); }
  std::string_view path(std::size_t i) const;
  std::optional<FileMeta> meta(std::size_t i) const;

  bool complete = false;  // the walk went through; false: it was stopped

 private:
  struct File {
    std::size_t end = 0;  // of its path in text_ (it starts where the previous one ends)
    FileMeta meta;
    bool has_meta = false;
  };
  std::string text_;
  std::vector<File> files_;
};

// walk_game_files, reading the metadata of each file as it is met (its folder is open then).
WalkedFiles walk_and_read(const std::filesystem::path& root,
                          const std::function<bool(std::string_view)>& skip_folder,
                          const std::function<bool()>& stop);

}  // namespace tl::update
