/*
 * Supplies the root certificates as shared text, from an override file or the embedded bundle.
 */
#include "net/root_certificates.hpp"

#include "base/files.hpp"
#include "base/resources.hpp"

namespace tl::resources {
extern const char kCaBundle[];
extern const unsigned long kCaBundleSize;
}  // namespace tl::resources

namespace tl::net {

Result<std::shared_ptr<const std::string>> trusted_roots() {
  // The file is read afresh on each call, and a failed read is returned instead of falling back to
  // the bundle.
  if (auto file = dev_override("TARVEL_DEV_CA_FILE")) {
    auto text = read_file(*file);
    if (!text) return plain_error(*file + ": " + text.error().wire());
    return std::make_shared<const std::string>(std::move(*text));
  }
  // Built on first use, then shared by later callers.
  static const auto builtin = std::make_shared<const std::string>(
      resources::kCaBundle, static_cast<std::size_t>(resources::kCaBundleSize));
  return builtin;
}

}  // namespace tl::net
