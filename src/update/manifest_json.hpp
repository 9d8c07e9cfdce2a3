#pragma once
// Reading manifest and overlay documents. The text is parsed as a stream straight into the
// records (no JSON document tree), which keeps a manifest of 100,000 files fast and small.
// Every member is optional; unknown members are skipped whatever they hold; a member of the
// wrong JSON type (null included, except for `launcher`, where null means absent), a number out
// of range or a syntax error rejects the whole document. A repeated member: the last one wins.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "update/manifest.hpp"

namespace tl::update {

// Called now and then as the reading passes through the file list, with the index of a byte of
// the text before which nothing is read again: the caller may drop that part of a large text
// while the entries are being built.
using TextPassed = std::function<void(std::size_t offset)>;

std::optional<Manifest> read_manifest_json(std::string_view text, const TextPassed& passed = {});
std::optional<Overlay> read_overlay_json(std::string_view text);

}  // namespace tl::update
