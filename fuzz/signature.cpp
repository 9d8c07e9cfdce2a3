// Manifest signatures and the Base64 under them: decoding is strict (what decodes encodes back to
// the same text, so one signature has one spelling), and a signature that verifies stops
// verifying when one byte of the manifest changes.

#include <cstdint>
#include <string>

#include "base/crypto.hpp"
#include "base/strings.hpp"
#include "fuzz_support.hpp"
#include "update/signature.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tl::fuzz::check;
  // Input: the key text, a 0x01 byte, the signature text, a 0x01 byte, the manifest text.
  auto parts = tl::fuzz::split_parts(tl::fuzz::as_text(data, size), '\x01', 3);
  for (std::string_view text : {parts[0], parts[1]}) {
    if (auto bytes = tl::base64_decode(text)) {
      check(tl::base64_encode(*bytes) == text, "Base64 decoding accepts the canonical text only");
    }
  }
  auto verified = tl::update::verify_manifest_signature(parts[2], parts[1], parts[0]);
  if (!verified) {
    check(verified.error() == "err.badSignature", "every signature fault is err.badSignature");
    return 0;
  }
  std::string changed(parts[2]);
  if (changed.empty()) {
    changed = " ";
  } else {
    changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x20);
  }
  check(!tl::update::verify_manifest_signature(changed, parts[1], parts[0]),
        "a changed manifest fails its signature");
  return 0;
}
