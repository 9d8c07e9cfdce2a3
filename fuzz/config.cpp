// config.json: a text that parses writes back and reads back equal; loading repairs any text
// (an unusable one is kept aside byte for byte), leaves a file that parses, and a second start
// finds nothing more to change.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "base/config.hpp"
#include "fuzz_support.hpp"

namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tl::fuzz::check;
  std::string_view text = tl::fuzz::as_text(data, size);

  auto parsed = tl::parse_config(text);
  if (parsed) {
    tl::SortedJson stored = tl::config_to_json(*parsed, false);
    auto again = tl::parse_config(tl::dump_json(stored, 2));
    check(again.ok(), "a written configuration parses");
    check(tl::config_to_json(*again, false) == stored, "a written configuration reads back equal");
  }

  std::filesystem::path dir = tl::fuzz::fresh_dir("config");
  std::filesystem::path file = tl::config_path(dir);
  std::filesystem::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  tl::Config first = tl::load_config(dir);
  std::string written = read_all(file);
  check(tl::parse_config(written).ok(), "after a start config.json parses");
  if (!parsed) {
    check(read_all(std::filesystem::path(file) += ".broken") == text,
          "an unusable config.json is kept aside unchanged");
  }
  tl::Config second = tl::load_config(dir);
  check(tl::config_to_json(second, true) == tl::config_to_json(first, true),
        "a second start reads the same configuration");
  check(read_all(file) == written, "a second start writes nothing");
  return 0;
}
