#pragma once
// Fetching the release manifest: download, signature check with one retry, parse.

#include <atomic>
#include <chrono>
#include <string_view>

#include "base/result.hpp"
#include "update/fetch_text.hpp"
#include "update/manifest.hpp"

namespace tl::update {

// Blocking. Fetches `manifest_url` (callers pass it trimmed and non-empty) and its signature at
// `manifest_url` + ".sig"; a signature that cannot be fetched is "err.noSignature", one that does
// not verify with `key_text` (or an answer far too long to be one) "err.badSignature". When
// verification fails for any reason the manifest is fetched again after `retry_pause` (it may
// have been replaced on the server between the two downloads) and verified once more; the
// second verdict stands. Then parse_manifest. A failed manifest download ends the operation with
// the fetcher's error; an answer longer than any manifest may be is "manifest.json is not valid
// JSON", like any other text that is no manifest. "err.cancelled" from the fetcher, or `cancel`
// (may be null) set during the pause, ends it at once with "err.cancelled".
Result<Manifest> fetch_manifest(
    std::string_view manifest_url, const FetchText& fetch, std::string_view key_text,
    std::chrono::milliseconds retry_pause = std::chrono::milliseconds(1500),
    const std::atomic<bool>* cancel = nullptr);

// The verification step alone: fetch the signature of `manifest_url` and check `manifest_text`.
Status verify_fetched_manifest(std::string_view manifest_url, std::string_view manifest_text,
                               const FetchText& fetch, std::string_view key_text);

}  // namespace tl::update
