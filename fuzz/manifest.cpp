// The manifest reader and the rules over what it read: a document the streaming reader accepts
// is JSON to nlohmann too; kept entries are valid, name distinct files, carry usable chunk data
// or none, and their byte ranges for a patch stay inside the file in ascending order.

#include <cstdint>
#include <set>
#include <string>

#include "base/json.hpp"
#include "base/strings.hpp"
#include "fuzz_support.hpp"
#include "update/manifest_json.hpp"
#include "update/manifest_rules.hpp"
#include "update/overlays.hpp"
#include "update/path_key.hpp"
#include "update/ranges.hpp"

namespace {

using namespace tl::update;
using tl::fuzz::check;

void check_entries(const std::vector<FileEntry>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileEntry& e = files[i];
    check(!tl::trim(e.path).empty() && e.sha256.valid, "kept entries have a path and a digest");
    check(e.path.find('\\') == std::string::npos, "kept paths use \"/\" only");
    check(static_cast<bool>(e.base), "kept entries share their document's file base");
    if (e.chunk() != 0 || !e.chunks().empty()) {
      check(e.chunk() >= kMinChunkSize, "chunk hashes come with a usable chunk size");
      check(e.chunks().size() <= (e.size + e.chunk() - 1) / e.chunk(),
            "no more chunk hashes than the file has chunks");
    }
    for (std::size_t j = 0; j < i; ++j) {
      check(!same_path_key(files[j].path, e.path), "no two kept entries name the same file");
    }
    (void)file_url(e.file_base(), e.url().empty() ? e.path.view() : std::string_view(e.url()));

    // A patch against local chunk hashes that differ in every other chunk.
    std::vector<Digest> local = e.chunks();
    for (std::size_t c = 0; c < local.size(); c += 2) local[c].bytes[0] ^= 1;
    if (auto ranges = partial_ranges(e, local, true)) {
      std::uint64_t next = 0;
      for (const ByteRange& r : *ranges) {
        check(r.start >= next && r.start <= r.end && r.end < e.size,
              "patch ranges ascend, do not touch and stay inside the file");
        next = r.end + 2;
      }
      check(!ranges->empty() && total_length(*ranges) <= e.size, "a patch fetches part of a file");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Input: the manifest's address, a 0x01 byte, the manifest text.
  auto parts = tl::fuzz::split_parts(tl::fuzz::as_text(data, size), '\x01', 2);
  std::string_view url = parts[0];
  std::string_view text = parts[1];

  if (read_manifest_json(text)) {
    // (nlohmann also refuses a number beyond the range of a double, which JSON allows.)
    auto json = tl::parse_json(text);
    check(json.ok() || json.error().wire().find("number overflow") != std::string::npos,
          "a manifest the reader accepts is JSON");
  }
  auto manifest = parse_manifest(text, url);
  if (!manifest) return 0;
  check_entries(manifest->files);
  for (const std::string& address : overlay_addresses(*manifest, url)) {
    check(!address.empty(), "overlay addresses are not empty");
  }
  return 0;
}
