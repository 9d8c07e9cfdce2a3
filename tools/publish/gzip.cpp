/*
 * Compresses one file into a gzip stream in 1 MiB steps, so memory use does not grow with the
 * file, and hands back the compressed size for the caller to judge.
 */
#include <zlib.h>

#include <fstream>
#include <vector>

#include "base/files.hpp"
#include "publish.hpp"

namespace tl::publish {

Result<std::uint64_t> gzip_file(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return plain_error("cannot read " + path_text(from));
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) return plain_error("cannot write " + path_text(to));

  z_stream zs{};
  // windowBits 15 + 16: a gzip wrapper with a zeroed header (no name, time 0).
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    return plain_error("zlib: cannot start compression");
  }
  std::vector<char> inbuf(1 << 20), outbuf(1 << 20);
  std::uint64_t written = 0;
  int flush = Z_NO_FLUSH;
  do {
    in.read(inbuf.data(), static_cast<std::streamsize>(inbuf.size()));
    if (in.bad()) {
      deflateEnd(&zs);
      return plain_error("cannot read " + path_text(from));
    }
    zs.next_in = reinterpret_cast<Bytef*>(inbuf.data());
    zs.avail_in = static_cast<uInt>(in.gcount());
    // A short read sets eof and makes this the last pass. A file of exactly 1 MiB fills the buffer
    // without eof, so a second pass with no input sends Z_FINISH.
    flush = in.eof() ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer means zlib may hold more, so it is drained until a call leaves room to
    // spare.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(outbuf.data());
      zs.avail_out = static_cast<uInt>(outbuf.size());
      deflate(&zs, flush);
      std::size_t have = outbuf.size() - zs.avail_out;
      out.write(outbuf.data(), static_cast<std::streamsize>(have));
      written += have;
    } while (zs.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&zs);
  // Closing flushes the last bytes, so the check below also sees a late write error.
  out.close();
  if (!out) return plain_error("cannot write " + path_text(to));
  return written;
}

}  // namespace tl::publish
