#pragma once
// Reading the byte range a 206 answer says it carries.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tl::update {

// The first byte of a Content-Range value "bytes START-END/TOTAL"; none when it has another form.
std::optional<std::uint64_t> content_range_start(std::string_view value);

}  // namespace tl::update
