#include "platform/memory.hpp"

namespace tl::platform {

// The heap's large blocks could be reset with VirtualAlloc(MEM_RESET), but that only lowers the
// working set once the system trims it; the memory is given back when the buffer is freed.
void discard_pages(char*, std::size_t) {}

}  // namespace tl::platform
