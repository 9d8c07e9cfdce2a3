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
// read, or the file was gone by then). Each folder's path is held once and each file's name
// once, in blocks of text: no string per file, and a file costs its name and 24 bytes.
class WalkedFiles {
 public:
  // Files of one folder are expected one after another (as a walk gives them); any order works.
  void add(std::string_view path, std::optional<FileMeta> meta);
  std::size_t size() const { return files_.size(); }
  // The game-relative path of file `i`, built in `buffer`; valid while `buffer` is unchanged.
  std::string_view path(std::size_t i, std::string& buffer) const;
  std::optional<FileMeta> meta(std::size_t i) const;
  bool complete = false;  // the walk went through; false: it was stopped

 private:
  struct Folder {
    std::size_t path_at = 0;   // in folder_text_
    std::size_t names_at = 0;  // in names_: where the names of its files begin
    std::uint32_t path_size = 0;
    std::uint32_t first_file = 0;
  };
  struct File {
    FileMeta meta;
    std::uint32_t name_end = 0;  // from the folder's names_at
    bool has_meta = false;
  };
  std::string folder_text_;
  std::string names_;
  std::vector<Folder> folders_;
  std::vector<File> files_;
};

// walk_game_files, reading the metadata of each file as it is met (its folder is open then).
WalkedFiles walk_and_read(const std::filesystem::path& root,
                          const std::function<bool(std::string_view)>& skip_folder,
                          const std::function<bool()>& stop);

}  // namespace tl::update
