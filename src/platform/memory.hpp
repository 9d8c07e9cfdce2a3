#pragma once
// Giving memory back to the system before a large buffer is freed.

#include <cstddef>

namespace tl::platform {

// The whole pages inside [data, data + size) are given back to the system where it allows it:
// their contents are lost (they may read as zeros afterwards) while the range stays valid to
// write and to free. For a large buffer the program has read for good but still holds. Linux
// gives the pages back at once; elsewhere nothing happens.
void discard_pages(char* data, std::size_t size);

}  // namespace tl::platform
