#pragma once
// The walk of a game folder: every regular file below it, for the metadata of a check and for
// finding files the release does not know (pruning), in one pass.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/file_meta.hpp"
#include "update/paged_array.hpp"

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
// once, in pages of text; a file costs its name and 20 bytes. Storage grows a page at a time
// (never by copying what it holds), so a walk of 100,000 files holds little more than it uses.
class WalkedFiles {
 public:
  // Files of one folder are expected one after another (as a walk gives them); any order works.
  // Throws std::length_error past 2^32 - 1 files, 2 GiB of names or a name of 64 KiB.
  void add(std::string_view path, std::optional<FileMeta> meta);
  std::size_t size() const { return count_; }
  // The game-relative path of file `i`, built in `buffer`; valid while `buffer` is unchanged.
  std::string_view path(std::size_t i, std::string& buffer) const;
  std::optional<FileMeta> meta(std::size_t i) const;
  bool complete = false;  // the walk went through; false: it was stopped

 private:
  // A name never spans two pages of names: one that does not fit in what is left of a page
  // starts the next one, so where a name begins follows from where it and the one before end.
  static constexpr std::size_t kNamePage = 64 * 1024;
  static constexpr std::uint32_t kNoMeta = 0x80000000;  // in name_end: no metadata

  struct Folder {
    std::size_t path_at = 0;  // in folder_text_
    std::uint32_t path_size = 0;
    std::uint32_t first_file = 0;
  };
  std::uint32_t name_end(std::size_t i) const { return name_ends_[i] & ~kNoMeta; }
  static std::size_t name_start(std::size_t previous_end, std::size_t end);

  std::string folder_text_;
  std::vector<Folder> folders_;
  PagedArray<FileMeta> metas_;
  PagedArray<std::uint32_t> name_ends_;  // where each name ends in the names' pages, | kNoMeta
  std::vector<std::unique_ptr<char[]>> names_;  // pages of kNamePage bytes
  std::size_t names_end_ = 0;                   // where the last name ends
  std::size_t count_ = 0;
};

// walk_game_files, reading the metadata of each file as it is met (its folder is open then).
WalkedFiles walk_and_read(const std::filesystem::path& root,
                          const std::function<bool(std::string_view)>& skip_folder,
                          const std::function<bool()>& stop);

}  // namespace tl::update
