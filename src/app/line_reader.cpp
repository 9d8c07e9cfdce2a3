#include "app/line_reader.hpp"

#include <cstring>

namespace tl::app {

namespace {

constexpr std::size_t kReadPiece = 64 * 1024;

}  // namespace

LineReader::LineReader(Source source, std::size_t max_line)
    : source_(std::move(source)), max_line_(max_line), buffer_(kReadPiece) {}

LineReader::Status LineReader::next(std::string& line) {
  line.clear();
  bool dropping = false;  // the line passed the bound: its bytes are skipped up to its end
  bool started = false;   // some byte of the line was read
  while (true) {
    if (pos_ == end_) {
      end_ = ended_ ? 0 : source_(buffer_.data(), buffer_.size());
      pos_ = 0;
      if (end_ == 0) {
        ended_ = true;
        if (dropping) return Status::kTooLong;
        return started ? Status::kLine : Status::kEnd;
      }
    }
    const char* from = buffer_.data() + pos_;
    const std::size_t available = end_ - pos_;
    const void* newline = std::memchr(from, '\n', available);
    const std::size_t n = newline != nullptr
                              ? static_cast<std::size_t>(static_cast<const char*>(newline) - from)
                              : available;
    started = true;
    if (!dropping) {
      if (n > max_line_ - line.size()) {
        dropping = true;
        std::string().swap(line);  // give the memory back at once
      } else {
        line.append(from, n);
      }
    }
    pos_ += n;
    if (newline != nullptr) {
      ++pos_;
      return dropping ? Status::kTooLong : Status::kLine;
    }
  }
}

}  // namespace tl::app
