#pragma once
// Decoding of a response body sent with a content coding ("Content-Encoding: gzip"), for
// transports that do not decode it themselves. Bodies are decoded piece by piece as they arrive,
// so a cap on the decoded size stops a small answer that inflates without end.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tl::net {

class ContentDecoder {
 public:
  // A decoder for a Content-Encoding value: "gzip" and "x-gzip" (one member or several in a row)
  // and "deflate" (zlib-wrapped or raw) are decoded; "", "identity" and any coding the launcher
  // never offers pass the bytes through unchanged.
  explicit ContentDecoder(std::string_view content_encoding);
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // Hands the decoded bytes of `piece` to `sink` (possibly in several calls, possibly none).
  // Returns false when the stream is damaged (`error()` says how) or when `sink` returned false
  // (error() stays empty); the decoder is then done.
  bool feed(std::string_view piece, const std::function<bool(std::string_view)>& sink);
  // After the last piece: false when a coded stream ended before its end (error() says so).
  bool finish();
  const std::string& error() const { return error_; }

 private:
  struct Inflater;
  std::unique_ptr<Inflater> inflater_;  // null: bytes pass through
  std::string error_;
};

}  // namespace tl::net
