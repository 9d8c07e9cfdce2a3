/*
 * Keeps each path as a record, a 32-bit length followed by the text, and refers to it through one
 * tagged integer. Text given to an EntryPath, or copied from another, goes into a heap record
 * marked by the lowest bit, while PathBlock::add returns an unmarked reference into its own
 * storage. Releasing a path frees a marked record and merely drops an unmarked one. The empty path
 * is 0 and has no record.
 */
#include "update/entry_path.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace tl::update {

namespace {

constexpr std::size_t kHeader = sizeof(std::uint32_t);
constexpr std::size_t kBlockBytes = 256 * 1024;

void write_record(char* at, std::string_view text) {
  const auto size = static_cast<std::uint32_t>(text.size());
  // A record in a block is sure of an even address but not of a multiple of four, so the length is
  // copied bytewise.
  std::memcpy(at, &size, kHeader);
  if (!text.empty()) std::memcpy(at + kHeader, text.data(), text.size());
}

void check_length(std::string_view text) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max() - kHeader) {
    throw std::length_error("path too long");
  }
}

}  // namespace

void EntryPath::own(std::string_view text) {
  if (text.empty()) {
    p_ = 0;
    return;
  }
  check_length(text);
  char* at = new char[kHeader + text.size()];
  write_record(at, text);
  p_ = reinterpret_cast<std::uintptr_t>(at) | kOwned;
}

void EntryPath::release() {
  if ((p_ & kOwned) != 0) delete[] record();
  p_ = 0;
}

// Goes through the text overload, so this path ends up owning its text even when `o` refers to a
// block.
EntryPath& EntryPath::operator=(const EntryPath& o) {
  if (this != &o) *this = o.view();
  return *this;
}

EntryPath& EntryPath::operator=(EntryPath&& o) noexcept {
  if (this != &o) {
    release();
    p_ = o.p_;
    o.p_ = 0;
  }
  return *this;
}

EntryPath& EntryPath::operator=(std::string_view text) {
  EntryPath copy(text);  // `text` may be this path's own
  release();
  p_ = copy.p_;
  copy.p_ = 0;
  return *this;
}

void EntryPath::replace_all(char from, char to) {
  if (p_ == 0) return;
  std::string_view v = view();
  char* text = record() + kHeader;
  std::replace(text, text + v.size(), from, to);
}

EntryPath PathBlock::add(std::string_view text) {
  EntryPath path;
  if (text.empty()) return path;
  check_length(text);
  // Records start at even addresses: the lowest bit of a reference marks an owned copy.
  const std::size_t need = (kHeader + text.size() + 1) & ~std::size_t{1};
  // A 3-byte path needs 4 + 3 = 7 bytes, rounded up to 8. Only the last block is tried; a record
  // larger than kBlockBytes gets a block of exactly its size.
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < need) {
    Block b;
    b.size = std::max(kBlockBytes, need);
    b.data = std::make_unique_for_overwrite<char[]>(b.size);
    blocks_.push_back(std::move(b));
  }
  Block& b = blocks_.back();
  char* at = b.data.get() + b.used;
  write_record(at, text);
  b.used += need;
  path.p_ = reinterpret_cast<std::uintptr_t>(at);
  return path;
}

std::size_t PathBlock::capacity() const {
  std::size_t n = 0;
  for (const Block& b : blocks_) n += b.size;
  return n;
}

}  // namespace tl::update
