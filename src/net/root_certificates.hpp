#pragma once
// The root certificate authorities the launcher trusts: a set built into the program at build
// time (not the system's store at run time).

#include <memory>
#include <string>

#include "base/result.hpp"

namespace tl::net {

// The trusted roots as PEM text: the built-in set, or in a dev build the file named by
// TARVEL_DEV_CA_FILE instead. Error: that file cannot be read (the system's text).
Result<std::shared_ptr<const std::string>> trusted_roots();

}  // namespace tl::net
