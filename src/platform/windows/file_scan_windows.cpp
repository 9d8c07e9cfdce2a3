// Windows: file scans by plain reads into the caller's buffer. Mapping would need structured
// exception handling to survive a file shortened under the mapping, which this compiler does not
// offer. A file opened by InputFile is opened for sequential reading, so the system reads ahead.

#include <algorithm>
#include <limits>

#include "platform/files.hpp"
#include "platform/game_folder.hpp"

namespace tl::platform {

// Reads at the file position of an InputFile, or at offsets of a GameFile.
struct ScanCursor::State {
  InputFile* input = nullptr;
  GameFile* game = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  std::uint64_t done = 0;
  std::size_t piece = 1;
  std::vector<char>* buffer = nullptr;
  bool finished = false;

  SystemResult<std::span<const char>> next() {
    if (finished || done >= limit) return std::span<const char>();
    if (buffer->size() < piece) buffer->resize(piece);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece, limit - done));
    auto n = input != nullptr ? input->read(buffer->data(), want)
                              : game->read_at(offset + done, buffer->data(), want);
    if (!n || *n == 0) {
      finished = true;
      if (!n) return n.error();
      return std::span<const char>();
    }
    done += *n;
    return std::span<const char>(buffer->data(), *n);
  }
};

ScanCursor::ScanCursor() = default;
ScanCursor::ScanCursor(std::unique_ptr<State> state) : state_(std::move(state)) {}
ScanCursor::~ScanCursor() = default;
ScanCursor::ScanCursor(ScanCursor&&) noexcept = default;
ScanCursor& ScanCursor::operator=(ScanCursor&&) noexcept = default;

SystemResult<std::span<const char>> ScanCursor::next() {
  if (!state_) return std::span<const char>();
  return state_->next();
}

// A file opened for sequential reading is read ahead by the system once reading starts.
void ScanCursor::read_ahead() {}

SystemResult<ScanCursor> InputFile::scan_cursor(std::size_t piece, std::vector<char>& buffer) {
  auto state = std::make_unique<ScanCursor::State>();
  state->input = this;
  state->limit = std::numeric_limits<std::uint64_t>::max();
  state->piece = piece == 0 ? 1 : piece;
  state->buffer = &buffer;
  return ScanCursor(std::move(state));
}

ScanCursor GameFile::scan_cursor_at(std::uint64_t offset, std::uint64_t limit, std::size_t piece,
                                    std::vector<char>& buffer) {
  auto state = std::make_unique<ScanCursor::State>();
  state->game = this;
  state->offset = offset;
  state->limit = limit;
  state->piece = piece == 0 ? 1 : piece;
  state->buffer = &buffer;
  return ScanCursor(std::move(state));
}

}  // namespace tl::platform
