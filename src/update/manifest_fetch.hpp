#pragma once
// Fetching the release manifest: download, signature check with one retry, parse.

#include <chrono>
#include <string_view>

#include "base/result.hpp"
#include "update/fetch_text.hpp"
#include "update/manifest.hpp"

namespace tl::update {

// Blocking. Fetches `manifest_url` (callers pass it trimmed and non-empty) and its signature at
// `manifest_url` + ".sig"; a signature that cannot be fetched is "err.noSignature", one that does
// not verify with `key_text` "err.badSignature". When verification fails for any reason the
// manifest is fetched again after `retry_pause` (it may have been replaced on the server between
// the two downloads) and verified once more; the second verdict stands. Then parse_manifest.
// A failed manifest download ends the operation with the fetcher's error.
Result<Manifest> fetch_manifest(
    std::string_view manifest_url, const FetchText& fetch, std::string_view key_text,
    std::chrono::milliseconds retry_pause = std::chrono::milliseconds(1500));

// The verification step alone: fetch the signature of `manifest_url` and check `manifest_text`.
Status verify_fetched_manifest(std::string_view manifest_url, std::string_view manifest_text,
                               const FetchText& fetch, std::string_view key_text);

}  // namespace tl::update
