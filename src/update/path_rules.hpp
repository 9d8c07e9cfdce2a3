#pragma once
// Which game files a check looks at: protection globs (the configured list plus the manifest's
// `protect`), `seed` globs (installed only when missing) and `sync` globs (always checked, even
// when protected). Paths are matched in their canonical form (safe_path.hpp), so "./launcher/x"
// is as protected as "launcher/x".

#include <string>
#include <string_view>
#include <vector>

namespace tl::update {

class PathRules {
 public:
  PathRules(std::vector<std::string> protect, std::vector<std::string> seed,
            std::vector<std::string> sync);

  bool is_protected(std::string_view path) const { return any_match(protect_, path); }
  bool is_seed(std::string_view path) const { return any_match(seed_, path); }
  bool is_sync(std::string_view path) const { return any_match(sync_, path); }

 private:
  static bool any_match(const std::vector<std::string>& globs, std::string_view path);

  std::vector<std::string> protect_;
  std::vector<std::string> seed_;
  std::vector<std::string> sync_;
};

}  // namespace tl::update
