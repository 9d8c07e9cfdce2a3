#include "update/manifest_fetch.hpp"

#include <thread>

#include "update/manifest_rules.hpp"
#include "update/signature.hpp"

namespace tl::update {

Status verify_fetched_manifest(std::string_view manifest_url, std::string_view manifest_text,
                               const FetchText& fetch, std::string_view key_text) {
  auto signature = fetch(std::string(manifest_url) + ".sig", kSignatureMaxBytes);
  if (!signature) return key_error("err.noSignature");
  return verify_manifest_signature(manifest_text, *signature, key_text);
}

Result<Manifest> fetch_manifest(std::string_view manifest_url, const FetchText& fetch,
                                std::string_view key_text, std::chrono::milliseconds retry_pause) {
  std::string url(manifest_url);
  auto text = fetch(url, kManifestMaxBytes);
  if (!text) return text.take_error();
  if (!verify_fetched_manifest(url, *text, fetch, key_text)) {
    std::this_thread::sleep_for(retry_pause);
    text = fetch(url, kManifestMaxBytes);
    if (!text) return text.take_error();
    if (auto second = verify_fetched_manifest(url, *text, fetch, key_text); !second) {
      return second.take_error();
    }
  }
  std::string verified = std::move(*text);
  return parse_manifest(verified, url);
}

}  // namespace tl::update
