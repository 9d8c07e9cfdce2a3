// Response bodies sent with a content coding, decoded piece by piece.

#include "net/content_decoding.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace tl::net {
namespace {

// `data` deflated: windowBits 15 + 16 makes gzip, 15 zlib, -15 raw deflate.
std::string deflated(const std::string& data, int window_bits) {
  // The zeroed stream leaves the allocator fields null, which makes zlib use its own; deflateInit2
  // reads them.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound covers the worst case, so a single call with Z_FINISH can complete the stream.
  // The unused rest is cut off by the resize below.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string text_of(std::size_t size) {
  std::string text(size, '\0');
  // A cycle of 6 letters plus a shift of 7 steps repeats after 42 bytes: index 0 gives 'h', index
  // 6 gives 'h' + 6 = 'n'. The text is easy to compress without being a single run.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>("harbor"[i % 6] + i % 7);
  return text;
}

struct Decoded {
  bool fed = true;
  bool finished = false;
  std::string bytes;
  std::string error;
};

// Feeds `coded` in pieces of `piece` bytes.
Decoded decode(std::string_view encoding, const std::string& coded, std::size_t piece) {
  ContentDecoder decoder(encoding);
  Decoded out;
  auto sink = [&](std::string_view bytes) {
    out.bytes.append(bytes);
    return true;
  };
  // Ends at the first refused piece. `piece` must not be 0, or `at` would never advance; substr
  // shortens the last piece by itself.
  for (std::size_t at = 0; at < coded.size() && out.fed; at += piece) {
    out.fed = decoder.feed(std::string_view(coded).substr(at, piece), sink);
  }
  // finish() is asked only when every piece was taken, so `finished` implies `fed`.
  out.finished = out.fed && decoder.finish();
  out.error = decoder.error();
  return out;
}

TEST(ContentDecoder, DecodesEveryOfferedCodingInAnyPieces) {
  const std::string text = text_of(200000);
  const std::string gz = deflated(text, 31);
  struct Case {
    const char* name;
    const char* encoding;
    std::string coded;
    std::string want;
  } cases[] = {
      {"gzip", "gzip", gz, text},
      {"x-gzip, any case, blanks", " X-GZIP ", gz, text},
      {"two gzip members", "gzip", gz + deflated("tail", 31), text + "tail"},
      {"zlib deflate", "deflate", deflated(text, 15), text},
      {"raw deflate", "deflate", deflated(text, -15), text},
      {"identity", "", "as it is", "as it is"},
      {"a coding never offered passes through", "br", "raw bytes", "raw bytes"},
  };
  for (const auto& c : cases) {
    // Pieces of one byte split every header, trailer and the border between two gzip members; the
    // last size feeds everything at once.
    for (std::size_t piece : {std::size_t{1}, std::size_t{1000}, c.coded.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      Decoded got = decode(c.encoding, c.coded, piece);
      EXPECT_TRUE(got.finished) << got.error;
      // Compared inside EXPECT_TRUE so that a failure does not print 200000 bytes.
      EXPECT_TRUE(got.bytes == c.want);
    }
  }
}

TEST(ContentDecoder, DamagedAndCutStreamsFailAndTheSinkCanStop) {
  const std::string gz = deflated(text_of(50000), 31);
  std::string damaged = gz;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  // The fixed gzip header takes bytes 0 to 9, so this hits the first byte of the compressed data.
  damaged[10] = static_cast<char>(damaged[10] ^ 0x55);
  Decoded bad = decode("gzip", damaged, 4096);
  EXPECT_FALSE(bad.finished);
  EXPECT_FALSE(bad.error.empty());

  // The cut takes the 8-byte trailer and the end of the data. What is left is valid as far as it
  // goes, so each feed succeeds and only finish() can notice.
  Decoded cut = decode("gzip", gz.substr(0, gz.size() - 20), 4096);
  EXPECT_TRUE(cut.fed);
  EXPECT_FALSE(cut.finished);
  EXPECT_EQ(cut.error, "the answer ended inside its gzip or deflate coding");

  // Bytes after the end of a zlib stream are an error, unlike a second gzip member.
  Decoded trailing = decode("deflate", deflated("abc", 15) + "junk", 100);
  EXPECT_FALSE(trailing.finished);

  ContentDecoder decoder("gzip");
  std::size_t calls = 0;
  const std::string long_gz = deflated(text_of(300000), 31);  // decodes in several pieces
  // The sink accepts the first piece (1 < 2) and refuses the second (2 < 2 is false), after which
  // it must not be called again.
  EXPECT_FALSE(decoder.feed(long_gz, [&](std::string_view) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2u);
  EXPECT_TRUE(decoder.error().empty());  // a stop, not damage
}

}  // namespace
}  // namespace tl::net
