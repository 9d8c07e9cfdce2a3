// Windows: file scans by plain reads into the caller's buffer. Mapping would need structured
// exception handling to survive a file shortened under the mapping, which this compiler does not
// offer. A file opened by InputFile is opened for sequential reading, so the system reads ahead.

#include <algorithm>
#include <limits>

#include "platform/files.hpp"
#include "platform/game_folder.hpp"

namespace tl::platform {

SystemResult<std::uint64_t> InputFile::scan(std::size_t piece, std::vector<char>& buffer,
                                            const ScanSink& sink) {
  if (piece == 0) piece = 1;
  if (buffer.size() < piece) buffer.resize(piece);
  std::uint64_t done = 0;
  while (true) {
    auto n = read(buffer.data(), piece);
    if (!n) return n.error();
    if (*n == 0) break;
    done += *n;
    if (!sink(buffer.data(), *n)) break;
  }
  return done;
}

SystemResult<std::uint64_t> GameFile::scan_at(std::uint64_t offset, std::uint64_t limit,
                                              std::size_t piece, std::vector<char>& buffer,
                                              const ScanSink& sink) {
  if (piece == 0) piece = 1;
  if (buffer.size() < piece) buffer.resize(piece);
  std::uint64_t done = 0;
  while (done < limit) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece, limit - done));
    auto n = read_at(offset + done, buffer.data(), want);
    if (!n) return n.error();
    if (*n == 0) break;
    done += *n;
    if (!sink(buffer.data(), *n)) break;
  }
  return done;
}

}  // namespace tl::platform
