#include "net/content_decoding.hpp"

#include <zlib.h>

#include <array>

#include "base/strings.hpp"

namespace tl::net {

struct ContentDecoder::Inflater {
  z_stream stream{};
  bool deflate = false;    // "deflate": zlib-wrapped, or raw when the first bytes say so
  bool started = false;    // the first bytes of the current member were seen
  bool in_member = false;  // a member (or the deflate stream) was begun and has not ended
  bool ended = false;      // the deflate stream ended (nothing may follow it)

  Inflater() = default;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() { inflateEnd(&stream); }
};

ContentDecoder::ContentDecoder(std::string_view content_encoding) {
  std::string coding = ascii_lower(std::string(trim(content_encoding)));
  if (coding != "gzip" && coding != "x-gzip" && coding != "deflate") return;
  auto inflater = std::make_unique<Inflater>();
  inflater->deflate = coding == "deflate";
  // 15 + 32: zlib or gzip header, detected; a raw deflate stream is chosen at its first byte.
  if (inflateInit2(&inflater->stream, 15 + 32) != Z_OK) {
    error_ = "the answer's content coding cannot be decoded here";
    return;
  }
  inflater_ = std::move(inflater);
}

ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::feed(std::string_view piece,
                          const std::function<bool(std::string_view)>& sink) {
  if (!error_.empty()) return false;
  if (!inflater_) return piece.empty() || sink(piece);
  Inflater& z = *inflater_;
  std::array<unsigned char, 64 * 1024> out{};
  while (!piece.empty()) {
    if (z.ended) {
      error_ = "the answer holds bytes after the end of its deflate stream";
      return false;
    }
    if (!z.started) {
      z.started = true;
      // A "deflate" answer without the zlib wrapper (a common server mistake) starts with a
      // byte that is no zlib header: read it as raw deflate.
      auto first = static_cast<unsigned char>(piece.front());
      if (z.deflate && (first & 0x0f) != 8 && inflateReset2(&z.stream, -15) != Z_OK) {
        error_ = "the answer's content coding cannot be decoded here";
        return false;
      }
    }
    z.in_member = true;
    z.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.stream.avail_in = static_cast<uInt>(piece.size());
    int rc = Z_OK;
    while (z.stream.avail_in > 0 && rc != Z_STREAM_END) {
      z.stream.next_out = out.data();
      z.stream.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z.stream, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && z.stream.avail_in == 0)) {
        error_ = "the answer's gzip or deflate coding is damaged";
        return false;
      }
      std::size_t produced = out.size() - z.stream.avail_out;
      if (produced > 0 && !sink(std::string_view(reinterpret_cast<char*>(out.data()), produced))) {
        error_.clear();
        z.ended = true;
        return false;
      }
      if (rc == Z_OK && produced == 0 && z.stream.avail_in > 0) {
        error_ = "the answer's gzip or deflate coding is damaged";
        return false;
      }
    }
    std::size_t used = piece.size() - z.stream.avail_in;
    piece.remove_prefix(used);
    if (rc == Z_STREAM_END) {
      z.in_member = false;
      if (z.deflate) {
        z.ended = true;
      } else {
        // Another gzip member may follow.
        z.started = false;
        if (inflateReset(&z.stream) != Z_OK) {
          error_ = "the answer's content coding cannot be decoded here";
          return false;
        }
      }
    }
  }
  return true;
}

bool ContentDecoder::finish() {
  if (!error_.empty()) return false;
  if (inflater_ && inflater_->in_member) {
    error_ = "the answer ended inside its gzip or deflate coding";
    return false;
  }
  return true;
}

}  // namespace tl::net
