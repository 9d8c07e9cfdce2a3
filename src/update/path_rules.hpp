#pragma once
// Which game files a check looks at: protection globs (the configured list plus the manifest's
// `protect`), `seed` globs (installed only when missing) and `sync` globs (always checked, even
// when protected). Callers match paths in their canonical form (safe_path.hpp), so
// "./launcher/x" is as protected as "launcher/x".

#include <string>
#include <string_view>
#include <vector>

#include "base/glob.hpp"

namespace tl::update {

class PathRules {
 public:
  PathRules(const std::vector<std::string>& protect, const std::vector<std::string>& seed,
            const std::vector<std::string>& sync)
      : protect_(protect), seed_(seed), sync_(sync) {}

  bool is_protected(std::string_view path) const { return protect_.any_match(path); }
  bool is_seed(std::string_view path) const { return seed_.any_match(path); }
  bool is_sync(std::string_view path) const { return sync_.any_match(path); }

 private:
  GlobSet protect_;
  GlobSet seed_;
  GlobSet sync_;
};

}  // namespace tl::update
