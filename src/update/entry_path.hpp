#pragma once
// The path of a file entry in 8 bytes. A manifest of 100,000 files holds its paths one after
// another in a few large blocks of text (PathBlock) and each entry refers to its own; an entry
// made any other way (a test, a copy, an overlay file merged into the manifest) owns a heap copy
// of its path. Reading is the same either way: the path is a std::string_view.
//
// An entry that refers to a block must not outlive the block: copying such an entry makes a
// copy that owns its path, moving it keeps the reference (a manifest moves with its block).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tl::update {

class PathBlock;

class EntryPath {
 public:
  EntryPath() = default;
  EntryPath(std::string_view text) { own(text); }  // NOLINT: reads like the string it holds
  EntryPath(const std::string& text) : EntryPath(std::string_view(text)) {}
  EntryPath(const char* text) : EntryPath(std::string_view(text)) {}
  EntryPath(const EntryPath& o) { own(o.view()); }
  EntryPath(EntryPath&& o) noexcept : p_(o.p_) { o.p_ = 0; }
  EntryPath& operator=(const EntryPath& o);
  EntryPath& operator=(EntryPath&& o) noexcept;
  EntryPath& operator=(std::string_view text);
  EntryPath& operator=(const std::string& text) { return *this = std::string_view(text); }
  EntryPath& operator=(const char* text) { return *this = std::string_view(text); }
  ~EntryPath() { release(); }

  std::string_view view() const {
    if (p_ == 0) return {};
    const char* at = record();
    std::uint32_t size = 0;
    std::memcpy(&size, at, sizeof size);
    return std::string_view(at + sizeof size, size);
  }
  operator std::string_view() const { return view(); }  // NOLINT: used wherever a path is read
  std::string str() const { return std::string(view()); }
  bool empty() const { return view().empty(); }
  std::size_t size() const { return view().size(); }
  std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
  std::size_t find(std::string_view s, std::size_t from = 0) const { return view().find(s, from); }

  // Replaces every `from` by `to` in place (in the block, for an entry that refers to one).
  void replace_all(char from, char to);

  // True when the path lives in a block (for the tests of the block).
  bool in_block() const { return p_ != 0 && (p_ & kOwned) == 0; }

  friend bool operator==(const EntryPath& a, const EntryPath& b) { return a.view() == b.view(); }
  friend bool operator==(const EntryPath& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const EntryPath& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const EntryPath& a, const char* b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const EntryPath& p) { return out << p.view(); }

 private:
  friend class PathBlock;
  // Tagged pointer to a record: a 32-bit length, then the text. Records in a block sit at even
  // addresses; a heap record owned by this path is marked by the lowest bit.
  static constexpr std::uintptr_t kOwned = 1;

  char* record() const { return reinterpret_cast<char*>(p_ & ~kOwned); }
  void own(std::string_view text);
  void release();

  std::uintptr_t p_ = 0;
};

// Append-only storage of entry paths in blocks of at least 256 KiB. Blocks never move, so the
// entries' references stay valid when the owner (a Manifest) is moved. A copy of a block is
// empty: copying its owner copies the entries, and the copies own their paths.
class PathBlock {
 public:
  PathBlock() = default;
  PathBlock(const PathBlock&) {}
  PathBlock& operator=(const PathBlock&) { return *this; }
  PathBlock(PathBlock&&) noexcept = default;
  PathBlock& operator=(PathBlock&&) noexcept = default;

  // A path referring to a copy of `text` kept in this block.
  EntryPath add(std::string_view text);
  // Bytes held in blocks.
  std::size_t capacity() const;

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t used = 0;
  };
  std::vector<Block> blocks_;
};

}  // namespace tl::update
