#pragma once
// What the fuzz targets share: a check that reports a broken property (libFuzzer keeps the input
// as a crash), a scratch folder for the readers that take real files, and the splitting of one
// input into several texts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tl::fuzz {

// Aborts with `what` when `ok` is false.
inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "broken property: %s\n", what);
  std::abort();
}

// A folder of this process below TMPDIR (or /tmp), emptied between runs by the targets that use
// it and removed when the process ends normally.
inline const std::filesystem::path& scratch_dir() {
  struct Scratch {
    std::filesystem::path path;
    Scratch() {
      const char* tmp = std::getenv("TMPDIR");
      path = std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
             ("tarvel-fuzz-" + std::to_string(std::random_device{}()));
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
      std::filesystem::create_directories(path, ec);
    }
    ~Scratch() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static Scratch scratch;
  return scratch.path;
}

// An empty folder `name` below the scratch folder.
inline std::filesystem::path fresh_dir(const std::string& name) {
  std::filesystem::path dir = scratch_dir() / name;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  return dir;
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every `separator` byte: the seed files write their parts with it, so a
// target taking several texts (a document and its address) keeps them apart.
inline std::vector<std::string_view> split_parts(std::string_view input, char separator,
                                                 std::size_t max_parts) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < max_parts) {
    std::size_t cut = input.find(separator);
    if (cut == std::string_view::npos) break;
    parts.push_back(input.substr(0, cut));
    input.remove_prefix(cut + 1);
  }
  parts.push_back(input);
  while (parts.size() < max_parts) parts.emplace_back();
  return parts;
}

}  // namespace tl::fuzz
