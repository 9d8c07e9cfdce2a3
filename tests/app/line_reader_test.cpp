// Request lines of the stdio shell: split wherever the input's pieces fall, bounded in length.

#include "app/line_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace tl::app {
namespace {

// Reads everything from `input` handed out `piece` bytes at a time; each line as "L:<text>",
// each dropped one as "TOO LONG".
std::vector<std::string> read_all(const std::string& input, std::size_t piece, std::size_t max) {
  std::size_t at = 0;
  LineReader reader(
      [&](char* into, std::size_t room) {
        std::size_t n = std::min({room, piece, input.size() - at});
        std::memcpy(into, input.data() + at, n);
        at += n;
        return n;
      },
      max);
  std::vector<std::string> out;
  std::string line;
  while (true) {
    switch (reader.next(line)) {
      case LineReader::Status::kLine:
        out.push_back("L:" + line);
        break;
      case LineReader::Status::kTooLong:
        EXPECT_TRUE(line.empty());
        out.push_back("TOO LONG");
        break;
      case LineReader::Status::kEnd:
        EXPECT_EQ(reader.next(line), LineReader::Status::kEnd);  // and stays at the end
        return out;
    }
  }
}

TEST(LineReader, SplitsLinesAndDropsTheOnesAboveTheBound) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
  };
  const std::string big(100000, 'x');
  const Case cases[] = {
      {"plain lines", "a\nbc\n\nd\n", {"L:a", "L:bc", "L:", "L:d"}},
      {"last line without its end", "a\nbc", {"L:a", "L:bc"}},
      {"carriage returns are kept", "a\r\n", {"L:a\r"}},
      {"exactly the bound", "0123456789\nz\n", {"L:0123456789", "L:z"}},
      {"one byte above the bound", "0123456789A\nz\n", {"TOO LONG", "L:z"}},
      {"a huge line between two", "a\n" + big + "\nb\n", {"L:a", "TOO LONG", "L:b"}},
      {"a huge line that never ends", "a\n" + big, {"L:a", "TOO LONG"}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      EXPECT_EQ(read_all(c.input, piece, 10), c.lines) << c.name << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace tl::app
