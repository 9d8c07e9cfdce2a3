#include <cstdio>
#include <string_view>

#include "base/messages.hpp"

// The dictionary files, embedded at build time (NUL-terminated; the size excludes the NUL).
namespace tl::resources {
extern const char kRuJson[];
extern const unsigned long kRuJsonSize;
extern const char kEnJson[];
extern const unsigned long kEnJsonSize;
}  // namespace tl::resources

namespace tl {

const Catalogue& builtin_catalogue() {
  static const Catalogue catalogue = [] {
    Catalogue loaded;
    if (!loaded.load(std::string_view(resources::kRuJson, resources::kRuJsonSize),
                     std::string_view(resources::kEnJson, resources::kEnJsonSize))) {
      std::fputs("built-in message catalogue is not valid JSON; texts fall back to their keys\n",
                 stderr);
    }
    return loaded;
  }();
  return catalogue;
}

}  // namespace tl
