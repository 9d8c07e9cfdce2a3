#pragma once
// Manifest signatures: a detached Ed25519 signature (RFC 8032) over the exact bytes of
// "manifest.json", published as Base64 text at the manifest's address + ".sig".

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tl::update {

// The verifying key as Base64 text: the built-in one (resources/manifest_key.txt), or in a dev
// build the value of TARVEL_DEV_MANIFEST_KEY when that is set.
std::string manifest_key_text();

// Checks `signature_text` (Base64 of 64 bytes, surrounding white space allowed) over exactly
// `manifest_text` with `key_text` (Base64 of 32 bytes, surrounding white space allowed). Any
// fault (bad Base64, wrong length, unusable key, verifier failure, wrong signature):
// "err.badSignature".
Status verify_manifest_signature(std::string_view manifest_text, std::string_view signature_text,
                                 std::string_view key_text);

}  // namespace tl::update
