// The install log's cut: whatever a log over 256 KiB holds, after the next entry it is a tail of
// the old text of at most 64 KiB, starting after a line break when the tail has one early enough,
// followed by the whole new entry.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "base/install_log.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tl::fuzz::check;
  if (size == 0) return 0;
  // The log: the input repeated until it passes 256 KiB.
  std::string old;
  std::string_view input = tl::fuzz::as_text(data, size);
  while (old.size() <= 262144) old.append(input);
  std::filesystem::path file = tl::fuzz::fresh_dir("log") / "install.log";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(old.data(), static_cast<std::streamsize>(old.size()));
  }
  tl::append_log_line(file, "entry", 86400);

  std::ifstream in(file, std::ios::binary);
  std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string entry = "1970-01-02 00:00:00 UTC entry\n";
  check(now.ends_with(entry), "the new entry is written whole");
  std::string kept = now.substr(0, now.size() - entry.size());
  check(kept.size() <= 65536, "the cut keeps at most 64 KiB");
  check(old.ends_with(kept), "the cut keeps a tail of the old log");
  std::string tail = old.substr(old.size() - 65536);
  std::size_t lf = tail.find('\n');
  if (lf != std::string::npos && lf < 65535) {
    check(kept == tail.substr(lf + 1), "the cut starts after the first line break of the tail");
  } else {
    check(kept == tail, "a tail without an early line break is kept whole");
  }
  return 0;
}
