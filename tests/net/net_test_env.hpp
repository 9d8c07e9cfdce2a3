#pragma once
// Helpers of the network tests: clients that trust a test CA, and scoped environment variables.

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "fixture/test_ca.hpp"
#include "net/client_kinds.hpp"

namespace tl::test {

inline net::ClientEnvironment trusting(const fixture::TestCa& ca) {
  net::ClientEnvironment env;
  env.roots_pem = std::make_shared<const std::string>(ca.cert_pem());
  return env;
}

// Sets (or unsets, with nullopt) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace tl::test
