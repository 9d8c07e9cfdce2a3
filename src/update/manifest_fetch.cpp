#include "update/manifest_fetch.hpp"

#include <algorithm>
#include <thread>

#include "platform/memory.hpp"
#include "update/manifest_rules.hpp"
#include "update/signature.hpp"

namespace tl::update {

namespace {

constexpr char kCancelled[] = "err.cancelled";
constexpr char kNotAManifest[] = "manifest.json is not valid JSON";

// The manifest text, or the error the fetch ends the operation with.
Result<std::string> fetch_manifest_text(const std::string& url, const FetchText& fetch) {
  auto text = fetch(url, kManifestMaxBytes);
  if (!text && text.error() == kAnswerTooLarge) return plain_error(kNotAManifest);
  return text;
}

// Waits `pause`; false when `cancel` was set meanwhile.
bool pause_for_retry(std::chrono::milliseconds pause, const std::atomic<bool>* cancel) {
  constexpr auto kSlice = std::chrono::milliseconds(50);
  auto end = std::chrono::steady_clock::now() + pause;
  while (cancel == nullptr || !cancel->load()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(
        cancel == nullptr ? end - now : std::min<std::chrono::nanoseconds>(kSlice, end - now));
  }
  return false;
}

}  // namespace

Status verify_fetched_manifest(std::string_view manifest_url, std::string_view manifest_text,
                               const FetchText& fetch, std::string_view key_text) {
  auto signature = fetch(std::string(manifest_url) + ".sig", kSignatureMaxBytes);
  if (!signature) {
    if (signature.error() == kCancelled) return signature.take_error();
    // Something far longer than 64 bytes of Base64 was sent: a wrong signature, not a missing one.
    if (signature.error() == kAnswerTooLarge) return key_error("err.badSignature");
    return key_error("err.noSignature");
  }
  return verify_manifest_signature(manifest_text, *signature, key_text);
}

Result<Manifest> fetch_manifest(std::string_view manifest_url, const FetchText& fetch,
                                std::string_view key_text, std::chrono::milliseconds retry_pause,
                                const std::atomic<bool>* cancel) {
  std::string url(manifest_url);
  auto text = fetch_manifest_text(url, fetch);
  if (!text) return text.take_error();
  if (auto first = verify_fetched_manifest(url, *text, fetch, key_text); !first) {
    if (first.error() == kCancelled) return first.take_error();
    if (!pause_for_retry(retry_pause, cancel)) return key_error(kCancelled);
    text = fetch_manifest_text(url, fetch);
    if (!text) return text.take_error();
    if (auto second = verify_fetched_manifest(url, *text, fetch, key_text); !second) {
      return second.take_error();
    }
  }
  // The verified text is held whole (the signature covers all of it) until the parse has passed
  // through it; the part already read is given back as the entries are built, so that a large
  // manifest's text and its entries are not held together.
  std::string verified = std::move(*text);
  std::size_t discarded = 0;
  auto passed = [&verified, &discarded](std::size_t offset) {
    constexpr std::size_t kStep = 1024 * 1024;
    if (offset < discarded + kStep) return;
    // From the start each time: the pages cut at the last end are whole now.
    platform::discard_pages(verified.data(), offset);
    discarded = offset;
  };
  return parse_manifest(verified, url, passed);
}

}  // namespace tl::update
