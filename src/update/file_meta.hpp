#pragma once
// File metadata as the update engine sees it: only a regular file exists; a folder, a symbolic
// link (never followed) or anything else counts as missing.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace tl::update {

struct FileMeta {
  std::uint64_t size = 0;      // bytes
  std::uint64_t mtime_ms = 0;  // last modification, milliseconds since 1970; 0 before 1970
};

std::optional<FileMeta> file_meta(const std::filesystem::path& path);

// True when anything at all is at `path` (a file, a folder, a link, ...), without following it.
bool node_exists(const std::filesystem::path& path);

// file_meta for many files below one folder, listed folder by folder: the current folder stays
// open and each file is looked up by its name in it, as a directory walk does, instead of
// resolving its whole path. One owner; not thread-safe.
class MetaReader {
 public:
  explicit MetaReader(std::filesystem::path root);
  ~MetaReader();
  MetaReader(const MetaReader&) = delete;
  MetaReader& operator=(const MetaReader&) = delete;

  // `relative`: a path below the root in canonical form ("a/b/c", safe_path.hpp) whose folders
  // the caller has vetted.
  std::optional<FileMeta> read(std::string_view relative);

 private:
  struct Folder;
  std::filesystem::path root_;
  std::unique_ptr<Folder> folder_;
};

}  // namespace tl::update
