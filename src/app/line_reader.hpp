#pragma once
// Splits a byte stream (a shell's standard input) into lines of bounded length. A line is held
// in memory only up to the bound: a longer one is read to its end and dropped piece by piece,
// so a caller that never sends a line end cannot make the process hold more than the bound.
// One owner; not thread-safe.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tl::app {

class LineReader {
 public:
  // Fills `into` with up to `room` bytes, waiting until at least one comes; 0 at the end.
  using Source = std::function<std::size_t(char* into, std::size_t room)>;

  enum class Status {
    kLine,     // `line` holds the next line, without its "\n"
    kTooLong,  // a line longer than the bound was read and dropped (`line` is empty)
    kEnd,      // the input ended; every later call answers kEnd too
  };

  LineReader(Source source, std::size_t max_line);

  // The next line. The last one may end without "\n"; an empty rest after the last "\n" is no
  // line.
  Status next(std::string& line);

 private:
  Source source_;
  std::size_t max_line_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;  // next unread byte of buffer_
  std::size_t end_ = 0;  // bytes of buffer_ that hold input
  bool ended_ = false;
};

}  // namespace tl::app
