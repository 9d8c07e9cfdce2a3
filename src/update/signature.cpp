/*
 * Supplies the key for manifest signatures and checks a detached signature with it. Both texts are
 * decoded and measured before any byte reaches the verifier, and every failure gives the same
 * error key, so a caller cannot tell a malformed key from a wrong signature.
 */
#include "update/signature.hpp"

#include "base/crypto.hpp"
#include "base/resources.hpp"
#include "base/strings.hpp"

namespace tl::resources {
extern const char kManifestKey[];
extern const unsigned long kManifestKeySize;
}  // namespace tl::resources

namespace tl::update {

std::string manifest_key_text() {
  if (auto key = dev_override("TARVEL_DEV_MANIFEST_KEY")) return *key;
  // The explicit size means the text needs no terminating NUL.
  return std::string(resources::kManifestKey, resources::kManifestKeySize);
}

Status verify_manifest_signature(std::string_view manifest_text, std::string_view signature_text,
                                 std::string_view key_text) {
  auto signature = base64_decode(trim(signature_text));
  if (!signature || signature->size() != 64) return key_error("err.badSignature");
  auto key = base64_decode(trim(key_text));
  if (!key || key->size() != 32) return key_error("err.badSignature");
  if (!ed25519_verify(*key, *signature, manifest_text)) return key_error("err.badSignature");
  return ok_status();
}

}  // namespace tl::update
