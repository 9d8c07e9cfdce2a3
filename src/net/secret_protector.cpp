#include "net/secret_protector.hpp"

#include <iostream>
#include <mutex>
#include <optional>

#include "base/crypto.hpp"
#include "base/files.hpp"
#include "base/strings.hpp"
#include "platform/known_folders.hpp"
#include "platform/private_files.hpp"

namespace tl::resources {
// Embedded from TARVEL_SECRET_CONSTANT (resources/secret_constant.txt); 31 bytes, checked when
// the build is configured.
extern const char kSecretConstant[];
extern const unsigned long kSecretConstantSize;
}  // namespace tl::resources

namespace tl::net {

namespace {

constexpr std::size_t kKeySize = 32;

// Serialises the creation of key files within the process, so two threads never make two keys.
std::mutex key_creation_mutex;  // guards creating a key file (no data)

void note_unusable(const fs::path& file, const std::error_code& ec) {
  std::cerr << "secret key file " << path_text(file) << " is unusable (" << error_text(ec)
            << "); session secrets cannot be stored or read\n";
}

// The key of `file`. With `create`, a missing key file is made (a new random key in a 0600 file
// inside a 0700 folder); without it a missing file gives none quietly.
std::optional<std::string> load_key(const fs::path& file, bool create) {
  if (file.empty()) return std::nullopt;
  auto key = platform::read_private_file(file, kKeySize + 1);
  if (key) {
    if (key->size() == kKeySize) return *key;
    note_unusable(file, std::make_error_code(std::errc::invalid_argument));
    return std::nullopt;
  }
  if (key.error() != std::errc::no_such_file_or_directory) {
    note_unusable(file, key.error());
    return std::nullopt;
  }
  if (!create) return std::nullopt;

  std::lock_guard lock(key_creation_mutex);
  // Another thread may have created it while this one waited.
  key = platform::read_private_file(file, kKeySize + 1);
  if (key) return key->size() == kKeySize ? std::optional(*key) : std::nullopt;
  if (key.error() != std::errc::no_such_file_or_directory) return std::nullopt;

  auto fresh = random_bytes(kKeySize);
  if (!fresh) return std::nullopt;
  if (auto dir_ec = platform::make_private_dir(file.parent_path())) {
    note_unusable(file.parent_path(), dir_ec);
    return std::nullopt;
  }
  std::error_code ec = platform::create_private_file(file, *fresh);
  if (!ec) return *fresh;
  if (ec == std::errc::file_exists) {  // another process was first: use its key
    key = platform::read_private_file(file, kKeySize + 1);
    if (key && key->size() == kKeySize) return *key;
    ec = key ? std::error_code() : key.error();
  }
  note_unusable(file, ec ? ec : std::make_error_code(std::errc::invalid_argument));
  return std::nullopt;
}

// Sets an unusable key file (or whatever took its name) aside as "<name>.broken", so that a new
// key can be made in its place. The file is kept, not deleted: a secret stored elsewhere (another
// installation's accounts) may still need it.
std::error_code set_aside(const fs::path& file) {
  fs::path broken = file;
  broken += ".broken";
  std::error_code ec;
  fs::remove_all(broken, ec);
  if (ec) return ec;
  fs::rename(file, broken, ec);
  return ec;
}

}  // namespace

std::string_view secret_constant() {
  return {resources::kSecretConstant, resources::kSecretConstantSize};
}

fs::path default_key_file() {
  auto roaming = platform::roaming_data_dir();
  if (!roaming) return {};
  return *roaming / "Tarvel Launcher" / "keys" / "secret.key";
}

SecretProtector::SecretProtector() : key_file_(default_key_file()) {}

SecretProtector::SecretProtector(fs::path key_file) : key_file_(std::move(key_file)) {}

std::string SecretProtector::protect(std::string_view secret) const {
  if (secret.empty()) return {};
  auto key = load_key(key_file_, true);
  if (!key) return {};
  auto sealed = aes_gcm_seal(*key, secret_constant(), secret);
  if (!sealed) return {};
  return std::string(kProtectedPrefix) + base64_encode(*sealed);
}

Result<std::string> SecretProtector::seal(std::string_view secret, UnusableKey unusable) const {
  if (secret.empty()) return std::string();
  auto key = load_key(key_file_, true);
  if (!key && unusable == UnusableKey::kReplace && !key_file_.empty()) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(key_file_, ec))) {
      std::lock_guard lock(key_creation_mutex);
      ec = set_aside(key_file_);
      if (ec) note_unusable(key_file_, ec);
    }
    if (!ec) key = load_key(key_file_, true);
  }
  if (!key) return key_error("err.write", path_text(key_file_));
  auto sealed = aes_gcm_seal(*key, secret_constant(), secret);
  if (!sealed) return key_error("err.write", path_text(key_file_));
  return std::string(kProtectedPrefix) + base64_encode(*sealed);
}

std::string SecretProtector::unprotect(std::string_view stored) const {
  if (stored.size() <= 5 || stored.substr(0, kProtectedPrefix.size()) != kProtectedPrefix)
    return {};
  auto blob = base64_decode(stored.substr(kProtectedPrefix.size()));
  if (!blob) return {};
  auto key = load_key(key_file_, false);
  if (!key) return {};
  auto plain = aes_gcm_open(*key, secret_constant(), *blob);
  if (!plain || !is_valid_utf8(*plain)) return {};
  return std::move(*plain);
}

}  // namespace tl::net
