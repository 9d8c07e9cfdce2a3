#pragma once
// Sets environment variables for the length of one test and restores them afterwards.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace tl::test {

class EnvOverride {
 public:
  EnvOverride() = default;
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;
  ~EnvOverride() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        setenv(name.c_str(), old->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  void set(const std::string& name, const std::string& value) {
    if (saved_.count(name) == 0) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
  }

  // Points HOME and the XDG folders at those of `sandbox` (any type with the Sandbox accessors).
  template <class SandboxT>
  void use(const SandboxT& sandbox) {
    set("HOME", sandbox.home().string());
    set("XDG_DATA_HOME", sandbox.data_home().string());
    set("XDG_STATE_HOME", sandbox.state_home().string());
    set("XDG_CONFIG_HOME", sandbox.config_home().string());
    set("XDG_RUNTIME_DIR", sandbox.runtime_dir().string());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace tl::test
