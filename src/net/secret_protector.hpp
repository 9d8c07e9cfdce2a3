#pragma once
// Protection of stored session secrets, bound to the current user: AES-256-GCM with a random
// per-user key kept in a private key file outside the launcher's data folder (which moves with the
// game), and the built-in 31-byte constant as associated data. The stored text is "dpapi:" +
// standard Base64 of the sealed blob (nonce, cipher text, tag), the same form on every platform.
//
// Neither function ever puts a secret into an error, a diagnostic or standard output. Safe to call
// from any thread; creation of the key file is serialised within the process and exclusive
// between processes.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tl::net {

namespace fs = std::filesystem;

// Prefix of every protected secret.
inline constexpr std::string_view kProtectedPrefix = "dpapi:";

// The built-in associated data (31 bytes of ASCII, chosen at build time).
std::string_view secret_constant();

// The key file of this user: <roaming data>/Tarvel Launcher/keys/secret.key; empty when the
// user's data folder is unknown (no HOME).
fs::path default_key_file();

// What `seal` does with a key file that exists but cannot be used.
enum class UnusableKey {
  kKeep,     // leave it: stored secrets may depend on it
  kReplace,  // set it aside and make a new key: no stored secret depends on it
};

class SecretProtector {
 public:
  // Uses default_key_file().
  SecretProtector();
  // Uses `key_file`; its folder is made private (0700) when the key is created.
  explicit SecretProtector(fs::path key_file);

  // The protected text of `secret`. Empty (meaning signed out) for an empty secret and for every
  // failure: no key location, a key file that cannot be created, or one that is unusable (not a
  // regular file owned by this user with mode 0600 or stricter, or not 32 bytes). An unusable key
  // file is never replaced or repaired; a note naming the file goes to standard error.
  // The key file is created on first use.
  std::string protect(std::string_view secret) const;

  // The protected text of `secret` for storing, or why none can be made: "err.write|" + the key
  // file when no key can be made or used (never the empty text that would store a sign-in as
  // signed out). With UnusableKey::kReplace a key file that exists but is unusable is first set
  // aside as "secret.key.broken" (replacing an older one) and a new key made in its place; only a
  // caller that knows no stored secret depends on the key may ask for that. An empty secret gives
  // the empty text.
  Result<std::string> seal(std::string_view secret, UnusableKey unusable) const;

  // The plain secret of a protected text, or empty when the text is 5 bytes or shorter, lacks the
  // prefix, is not strict Base64, cannot be opened with this user's key and the constant (another
  // user's key, truncated, changed), or opens to bytes that are not valid UTF-8. Never creates
  // the key file.
  std::string unprotect(std::string_view stored) const;

  const fs::path& key_file() const { return key_file_; }

 private:
  fs::path key_file_;
};

}  // namespace tl::net
