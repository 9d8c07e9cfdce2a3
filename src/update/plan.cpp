#include "update/plan.hpp"

namespace tl::update {

std::optional<CheckMode> parse_check_mode(std::string_view text) {
  if (text == "quick") return CheckMode::kQuick;
  if (text == "normal") return CheckMode::kNormal;
  if (text == "full") return CheckMode::kFull;
  return std::nullopt;
}

std::string_view check_mode_name(CheckMode mode) {
  switch (mode) {
    case CheckMode::kQuick:
      return "quick";
    case CheckMode::kNormal:
      return "normal";
    case CheckMode::kFull:
      return "full";
  }
  return "normal";
}

}  // namespace tl::update
