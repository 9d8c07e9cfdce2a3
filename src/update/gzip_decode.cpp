/*
 * Inflates a gzip file through two fixed buffers, writing and hashing each decoded piece before
 * the next is produced. The loop refills the input only once zlib has used it up, and ends when
 * the input runs out between members. On failure the output keeps the pieces already written, and
 * it is neither flushed nor closed here.
 */
#include "update/gzip_decode.hpp"

#include <zlib.h>

#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/result.hpp"
#include "base/strings.hpp"
#include "platform/game_folder.hpp"

namespace tl::update {

namespace {

constexpr std::size_t kInSize = 256 * 1024;
constexpr std::size_t kOutSize = 256 * 1024;

class Inflater {
 public:
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer, so it also checks
  // the trailer's checksum and length.
  Inflater() { ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ok() const { return ok_; }
  z_stream& z() { return z_; }

 private:
  z_stream z_{};
  bool ok_ = false;
};

std::string zlib_text(const z_stream& z, int code) {
  if (z.msg != nullptr) return std::string("corrupt gzip stream: ") + z.msg;
  if (code == Z_MEM_ERROR) return "out of memory while decoding gzip";
  return "corrupt gzip stream";
}

}  // namespace

GunzipStatus gunzip_file(platform::GameFile& in, platform::GameFile& out, std::uint64_t max_output,
                         ContentHasher& hasher, const std::atomic<bool>* cancel) {
  auto fail = [](GunzipFailure kind, std::string text, std::error_code io = {}) {
    return GunzipStatus{kind, std::move(text), io};
  };
  Inflater inflater;
  if (!inflater.ok()) return fail(GunzipFailure::kCorrupt, "zlib could not be set up");
  z_stream& z = inflater.z();
  std::vector<unsigned char> input(kInSize);
  std::vector<unsigned char> output(kOutSize);
  std::uint64_t written = 0;
  bool member_open = false;  // inside a gzip member whose end has not been seen
  bool input_done = false;
  bool any_member = false;  // a complete member was decoded
  while (true) {
    if (z.avail_in == 0 && !input_done) {
      if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        return fail(GunzipFailure::kCancelled, "err.cancelled");
      }
      auto read = in.read(input.data(), input.size());
      if (!read) return fail(GunzipFailure::kRead, error_text(read.error()), read.error());
      const std::size_t n = *read;
      if (n == 0) {
        input_done = true;
      } else {
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(n);
      }
    }
    // The trailer follows a member's last data, so running out of input while a member is open
    // means that it was cut short.
    if (z.avail_in == 0 && input_done) {
      if (member_open) return fail(GunzipFailure::kCorrupt, "the gzip stream ends early");
      if (!any_member) return fail(GunzipFailure::kCorrupt, "the gzip stream is empty");
      return GunzipStatus{};
    }
    member_open = true;
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(output.size());
    int rc = inflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR only says that this call could make no progress; whether it is fatal is decided
    // below.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      return fail(GunzipFailure::kCorrupt, zlib_text(z, rc));
    }
    std::size_t produced = output.size() - z.avail_out;
    if (produced > 0) {
      // `written` never exceeds the cap, so the subtraction cannot wrap. With a cap of 100 and 90
      // written, a piece of 20 is refused whole, and the error reports 110.
      if (produced > max_output - written) {
        return fail(
            GunzipFailure::kTooLarge,
            key_error("err.sizeMismatch", human_size(written + produced), human_size(max_output))
                .wire());
      }
      if (auto ec = out.write(output.data(), produced)) {
        return fail(GunzipFailure::kWrite, error_text(ec), ec);
      }
      // Hashed only after the write succeeded, so the hash covers the bytes handed to the file.
      hasher.update(output.data(), produced);
      written += produced;
    }
    if (rc == Z_STREAM_END) {
      // Another member may follow.
      member_open = false;
      any_member = true;
      // The reset keeps the unread input, so the next member may begin in the same buffer.
      // Trailing bytes that are no gzip member therefore end as kCorrupt.
      if (inflateReset(&z) != Z_OK) return fail(GunzipFailure::kCorrupt, "zlib could not be reset");
    } else if (rc == Z_BUF_ERROR && produced == 0 && z.avail_in != 0) {
      return fail(GunzipFailure::kCorrupt, zlib_text(z, rc));
    }
  }
}

}  // namespace tl::update
