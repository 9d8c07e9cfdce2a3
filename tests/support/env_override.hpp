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
    for (const auto& [name, old] : saved_) put(name, old);
  }

  void set(const std::string& name, const std::string& value) {
    if (saved_.count(name) == 0) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    put(name, value);
  }

  // Removes `name` from the environment until the end of the test.
  void set_missing(const std::string& name) {
    if (saved_.count(name) == 0) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    put(name, std::nullopt);
  }

  // Points HOME and the XDG folders at those of `sandbox` (any type with the Sandbox accessors).
  template <class SandboxT>
  void use(const SandboxT& sandbox) {
    set("HOME", sandbox.home().string());
    set("XDG_DATA_HOME", sandbox.data_home().string());
    set("XDG_STATE_HOME", sandbox.state_home().string());
    set("XDG_CONFIG_HOME", sandbox.config_home().string());
    set("XDG_RUNTIME_DIR", sandbox.runtime_dir().string());
#ifdef _WIN32
    set("APPDATA", sandbox.data_home().string());
    set("LOCALAPPDATA", sandbox.state_home().string());
    set("USERPROFILE", sandbox.home().string());
    set("TARVEL_DEV_REGISTRY_KEY", sandbox.registry_key());
    set("TARVEL_DEV_INSTANCE_ID", sandbox.root().filename().string());
#endif
  }

 private:
  static void put(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // _putenv_s sets the process's environment too; the empty text removes the variable.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
#endif
  }

  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace tl::test
