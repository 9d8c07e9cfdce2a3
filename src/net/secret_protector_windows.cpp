// Windows: session secrets protected with DPAPI (CryptProtectData) for the current user, with the
// built-in 31-byte constant as the additional entropy. The stored text keeps the form of every
// platform, "dpapi:" + standard Base64 of the blob. No key file is involved: Windows keeps the
// user's master key, so `key_file` only names where the other platforms keep theirs.

// clang-format off
#include <windows.h>
#include <dpapi.h>
// clang-format on

#include <system_error>

#include "base/crypto.hpp"
#include "base/files.hpp"
#include "base/strings.hpp"
#include "net/secret_protector.hpp"
#include "platform/known_folders.hpp"

namespace tl::resources {
extern const char kSecretConstant[];
extern const unsigned long kSecretConstantSize;
}  // namespace tl::resources

namespace tl::net {

namespace {

DATA_BLOB blob_of(std::string_view bytes) {
  DATA_BLOB blob;
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  blob.cbData = static_cast<DWORD>(bytes.size());
  return blob;
}

// The DPAPI blob of `secret`, or the system's reason.
Result<std::string, std::error_code> dpapi_protect(std::string_view secret) {
  DATA_BLOB in = blob_of(secret);
  DATA_BLOB entropy = blob_of(secret_constant());
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                        &out)) {
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
  }
  std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return sealed;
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
  auto sealed = dpapi_protect(secret);
  if (!sealed) return {};
  return std::string(kProtectedPrefix) + base64_encode(*sealed);
}

Result<std::string> SecretProtector::seal(std::string_view secret, UnusableKey) const {
  if (secret.empty()) return std::string();
  auto sealed = dpapi_protect(secret);
  if (!sealed) return key_error("err.write", "DPAPI: " + sealed.error().message());
  return std::string(kProtectedPrefix) + base64_encode(*sealed);
}

std::string SecretProtector::unprotect(std::string_view stored) const {
  if (stored.size() <= 5 || stored.substr(0, kProtectedPrefix.size()) != kProtectedPrefix)
    return {};
  auto blob = base64_decode(stored.substr(kProtectedPrefix.size()));
  if (!blob || blob->empty()) return {};
  DATA_BLOB in = blob_of(*blob);
  DATA_BLOB entropy = blob_of(secret_constant());
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return {};
  }
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  if (!is_valid_utf8(plain)) return {};
  return plain;
}

}  // namespace tl::net
