/*
 * Takes over the three glob lists and tests a path against one list, stopping at the first match;
 * an empty list matches nothing.
 */
#include "update/path_rules.hpp"

#include "base/glob.hpp"

namespace tl::update {

PathRules::PathRules(std::vector<std::string> protect, std::vector<std::string> seed,
                     std::vector<std::string> sync)
    : protect_(std::move(protect)), seed_(std::move(seed)), sync_(std::move(sync)) {}

bool PathRules::any_match(const std::vector<std::string>& globs, std::string_view path) {
  for (const std::string& g : globs) {
    if (glob_match(g, path)) return true;
  }
  return false;
}

}  // namespace tl::update
