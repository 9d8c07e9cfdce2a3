#pragma once
// Helpers of the network tests: clients that trust a test CA, and scoped environment variables.

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "net/client_kinds.hpp"

namespace tl::test {

// Clients that trust only the CA certificate `ca_pem` (PEM text).
inline net::ClientEnvironment trusting(std::string ca_pem) {
  net::ClientEnvironment env;
  env.roots_pem = std::make_shared<const std::string>(std::move(ca_pem));
  return env;
}

// The same for a test CA object (fixture::TestCa) or anything else holding a certificate.
template <class Ca>
requires requires(const Ca& ca) {
  ca.cert_pem();
}
net::ClientEnvironment trusting(const Ca& ca) {
  return trusting(std::string(ca.cert_pem()));
}

// Sets (or unsets, with nullopt) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    put(value);
  }
  ~ScopedEnv() { put(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void put(const std::optional<std::string>& value) const {
#ifdef _WIN32
    // _putenv_s sets the process's environment too; the empty text removes the variable.
    _putenv_s(name_.c_str(), value ? value->c_str() : "");
#else
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
#endif
  }

  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace tl::test
