/*
 * Supplies the manifest for a launch, preferring the one already held in the update state, so a
 * launch after an update check needs no download.
 */
#include "game/launch_manifest.hpp"

#include "base/strings.hpp"
#include "update/manifest_fetch.hpp"

namespace tl::game {

Result<std::shared_ptr<const update::Manifest>> launch_manifest(update::UpdateState& state,
                                                                std::string_view manifest_url,
                                                                const update::FetchText& fetch,
                                                                std::string_view key_text) {
  if (auto last = state.last_manifest.copy()) return last;
  std::string url = trim_copy(manifest_url);
  // An address of nothing but white space is empty after trimming and fails here, before any
  // fetch.
  if (url.empty() || !fetch) return key_error("err.manifestUnavailable");
  auto fetched = update::fetch_manifest(url, fetch, key_text);
  // The fetch's own error is dropped in favour of the one key.
  if (!fetched) return key_error("err.manifestUnavailable");
  return std::shared_ptr<const update::Manifest>(
      std::make_shared<update::Manifest>(std::move(*fetched)));
}

}  // namespace tl::game
