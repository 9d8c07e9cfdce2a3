#pragma once
// Reading manifest and overlay documents. The text is parsed as a stream straight into the
// records (no JSON document tree), which keeps a manifest of 100,000 files fast and small.
// Every member is optional; unknown members are skipped whatever they hold; a member of the
// wrong JSON type (null included, except for `launcher`, where null means absent), a number out
// of range or a syntax error rejects the whole document. A repeated member: the last one wins.

#include <optional>
#include <string_view>

#include "update/manifest.hpp"

namespace tl::update {

std::optional<Manifest> read_manifest_json(std::string_view text);
std::optional<Overlay> read_overlay_json(std::string_view text);

}  // namespace tl::update
