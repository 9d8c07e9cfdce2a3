/*
 * Maps the exact lowercase mode words to CheckMode; "Quick" or an empty text gives none.
 */
#include "update/plan.hpp"

namespace tl::update {

std::optional<CheckMode> parse_check_mode(std::string_view text) {
  if (text == "quick") return CheckMode::kQuick;
  if (text == "normal") return CheckMode::kNormal;
  if (text == "full") return CheckMode::kFull;
  return std::nullopt;
}

}  // namespace tl::update
