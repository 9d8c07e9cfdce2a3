#pragma once
// The release manifest a launch checks the client against.

#include <memory>
#include <string_view>

#include "base/result.hpp"
#include "update/fetch_text.hpp"
#include "update/manifest.hpp"
#include "update/update_state.hpp"

namespace tl::game {

// The last checked manifest when there is one; otherwise the release manifest fetched and
// verified now (fetch_manifest with `fetch` and `key_text`; not stored). Any failure, an empty
// address included, gives "err.manifestUnavailable". Blocking.
Result<std::shared_ptr<const update::Manifest>> launch_manifest(update::UpdateState& state,
                                                                std::string_view manifest_url,
                                                                const update::FetchText& fetch,
                                                                std::string_view key_text);

}  // namespace tl::game
