// File scans pushed into a sink, on top of the cursors of each system (file_scan_linux.cpp,
// file_scan_windows.cpp).

#include "platform/files.hpp"
#include "platform/game_folder.hpp"

namespace tl::platform {

SystemResult<std::uint64_t> scan_into(ScanCursor& cursor, const ScanSink& sink) {
  std::uint64_t done = 0;
  while (true) {
    auto piece = cursor.next();
    if (!piece) return piece.error();
    // The empty piece has to be reached for a full scan: the call after the last piece is also
    // where a file shortened under a mapped piece is reported.
    if (piece->empty()) return done;
    // Counted before the sink runs, so the piece on which it returns false is part of the result.
    done += piece->size();
    if (!sink(piece->data(), piece->size())) return done;
  }
}

SystemResult<std::uint64_t> InputFile::scan(std::size_t piece, std::vector<char>& buffer,
                                            const ScanSink& sink) {
  auto cursor = scan_cursor(piece, buffer);
  if (!cursor) return cursor.error();
  return scan_into(*cursor, sink);
}

SystemResult<std::uint64_t> GameFile::scan_at(std::uint64_t offset, std::uint64_t limit,
                                              std::size_t piece, std::vector<char>& buffer,
                                              const ScanSink& sink) {
  // scan_cursor_at returns a bare cursor with no room for an error, so a closed file is refused
  // here.
  if (!is_open()) return std::make_error_code(std::errc::bad_file_descriptor);
  ScanCursor cursor = scan_cursor_at(offset, limit, piece, buffer);
  return scan_into(cursor, sink);
}

}  // namespace tl::platform
