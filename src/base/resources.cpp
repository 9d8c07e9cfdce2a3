/*
 * Wraps the embedded arrays in views without copying them, and reads overrides from the
 * environment only when TARVEL_DEV_OVERRIDES is defined.
 */
#include "base/resources.hpp"

#include "platform/system.hpp"

namespace tl::resources {
extern const char kDefaultConfig[];
extern const unsigned long kDefaultConfigSize;
extern const char kServerConfig[];
extern const unsigned long kServerConfigSize;
extern const char kBrandText[];
extern const unsigned long kBrandTextSize;
}  // namespace tl::resources

namespace tl {

std::string_view default_config_text() {
  // The length comes from the size constant, so nothing scans for a NUL.
  return {resources::kDefaultConfig, resources::kDefaultConfigSize};
}

std::string_view server_config_text() {
  return {resources::kServerConfig, resources::kServerConfigSize};
}

std::string_view brand_text() {
  return {resources::kBrandText, resources::kBrandTextSize};
}

std::optional<std::string> dev_override([[maybe_unused]] const char* name) {
#if defined(TARVEL_DEV_OVERRIDES)
  auto value = platform::get_env(name);
  // A variable set to nothing counts as unset.
  if (value && !value->empty()) return value;
#endif
  return std::nullopt;
}

}  // namespace tl
