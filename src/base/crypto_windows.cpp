// The crypto seam on Windows: SHA-256, random bytes and AES-256-GCM from the system's BCrypt,
// Ed25519 from libgcrypt (BCrypt has no Ed25519).

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <gcrypt.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "base/crypto.hpp"

namespace tl {

namespace {

bool nt_ok(NTSTATUS status) {
  return status >= 0;
}

// One algorithm provider per algorithm for the whole process (opening one is costly; a provider
// handle may be used by any number of threads).
BCRYPT_ALG_HANDLE sha256_provider() {
  static BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!nt_ok(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) h = nullptr;
    return h;
  }();
  return handle;
}

BCRYPT_ALG_HANDLE aes_gcm_provider() {
  static BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!nt_ok(BCryptOpenAlgorithmProvider(&h, BCRYPT_AES_ALGORITHM, nullptr, 0))) return h;
    auto* mode = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM));
    if (!nt_ok(
            BCryptSetProperty(h, BCRYPT_CHAINING_MODE, mode, sizeof(BCRYPT_CHAIN_MODE_GCM), 0))) {
      BCryptCloseAlgorithmProvider(h, 0);
      h = nullptr;
    }
    return h;
  }();
  return handle;
}

PUCHAR bytes_of(std::string_view s) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data()));
}

}  // namespace

// The hash object lives as long as the hasher; a failure of the provider leaves it null and the
// digest then is that of nothing, which never matches a real file's.
struct Sha256::Impl {
  BCRYPT_HASH_HANDLE hash = nullptr;
  Impl() { start(); }
  ~Impl() { stop(); }
  void start() {
    BCRYPT_ALG_HANDLE provider = sha256_provider();
    if (provider == nullptr ||
        !nt_ok(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) {
      hash = nullptr;
    }
  }
  void stop() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    hash = nullptr;
  }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
  if (impl_->hash == nullptr) return;
  const auto* p = static_cast<const UCHAR*>(data);
  while (size > 0) {
    ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, ULONG_MAX));
    BCryptHashData(impl_->hash, const_cast<PUCHAR>(p), piece, 0);
    p += piece;
    size -= piece;
  }
}

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> out{};
  if (impl_->hash != nullptr) BCryptFinishHash(impl_->hash, out.data(), 32, 0);
  impl_->stop();
  impl_->start();
  return out;
}

std::string Sha256::finish_hex() {
  auto d = finish();
  return to_hex(d.data(), d.size());
}

Result<std::string> random_bytes(std::size_t count) {
  std::string out(count, '\0');
  auto* p = reinterpret_cast<PUCHAR>(out.data());
  while (count > 0) {
    ULONG piece = static_cast<ULONG>(std::min<std::size_t>(count, ULONG_MAX));
    if (!nt_ok(BCryptGenRandom(nullptr, p, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return plain_error("no random bytes available");
    }
    p += piece;
    count -= piece;
  }
  return out;
}

namespace {

// libgcrypt must be initialised once before its first use.
bool gcrypt_ready() {
  static const bool ready = [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

// An S-expression owned by one scope.
class Sexp {
 public:
  Sexp() = default;
  ~Sexp() { gcry_sexp_release(s_); }
  Sexp(const Sexp&) = delete;
  Sexp& operator=(const Sexp&) = delete;
  gcry_sexp_t* out() { return &s_; }
  gcry_sexp_t get() const { return s_; }

 private:
  gcry_sexp_t s_ = nullptr;
};

// The bytes of the element `name` of `sexp`; empty when it has none.
std::string sexp_bytes(gcry_sexp_t sexp, const char* name) {
  gcry_sexp_t element = gcry_sexp_find_token(sexp, name, 0);
  if (element == nullptr) return {};
  std::size_t len = 0;
  const char* data = gcry_sexp_nth_data(element, 1, &len);
  std::string out = data != nullptr ? std::string(data, len) : std::string();
  gcry_sexp_release(element);
  return out;
}

// libgcrypt may give a point in the EdDSA form with the 0x40 prefix of the uncompressed-point
// convention in front; the key itself is the 32 bytes after it.
std::string eddsa_point(std::string point) {
  if (point.size() == 33 && static_cast<unsigned char>(point[0]) == 0x40) point.erase(0, 1);
  return point;
}

const char kDataTemplate[] = "(data (flags eddsa) (hash-algo sha512) (value %b))";

}  // namespace

bool ed25519_verify(std::string_view public_key32, std::string_view signature64,
                    std::string_view message) {
  if (public_key32.size() != 32 || signature64.size() != 64 || !gcrypt_ready()) return false;
  Sexp key;
  Sexp sig;
  Sexp data;
  int size32 = 32;
  int message_size = static_cast<int>(message.size());
  if (message.size() > static_cast<std::size_t>(INT_MAX)) return false;
  if (gcry_sexp_build(key.out(), nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      size32, public_key32.data()) != 0 ||
      gcry_sexp_build(sig.out(), nullptr, "(sig-val (eddsa (r %b) (s %b)))", size32,
                      signature64.data(), size32, signature64.data() + 32) != 0 ||
      gcry_sexp_build(data.out(), nullptr, kDataTemplate, message_size, message.data()) != 0) {
    return false;
  }
  return gcry_pk_verify(sig.get(), data.get(), key.get()) == 0;
}

Result<Ed25519KeyPair> ed25519_generate() {
  if (!gcrypt_ready()) return plain_error("libgcrypt cannot be initialised");
  Sexp params;
  Sexp pair;
  if (gcry_sexp_build(params.out(), nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))") != 0 ||
      gcry_pk_genkey(pair.out(), params.get()) != 0) {
    return plain_error("cannot create an Ed25519 key");
  }
  Ed25519KeyPair out;
  out.private_key = sexp_bytes(pair.get(), "d");
  out.public_key = eddsa_point(sexp_bytes(pair.get(), "q"));
  if (out.private_key.size() != 32 || out.public_key.size() != 32)
    return plain_error("cannot derive the Ed25519 public key");
  return out;
}

Result<std::string> ed25519_sign(std::string_view private_key32, std::string_view message) {
  if (private_key32.size() != 32) return plain_error("an Ed25519 private key has 32 bytes");
  if (!gcrypt_ready()) return plain_error("libgcrypt cannot be initialised");
  if (message.size() > static_cast<std::size_t>(INT_MAX))
    return plain_error("the message is too long to sign");
  Sexp key;
  Sexp data;
  Sexp sig;
  if (gcry_sexp_build(key.out(), nullptr,
                      "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))", 32,
                      private_key32.data()) != 0 ||
      gcry_sexp_build(data.out(), nullptr, kDataTemplate, static_cast<int>(message.size()),
                      message.data()) != 0) {
    return plain_error("unusable Ed25519 private key");
  }
  if (gcry_pk_sign(sig.out(), data.get(), key.get()) != 0)
    return plain_error("Ed25519 signing failed");
  std::string r = sexp_bytes(sig.get(), "r");
  std::string s = sexp_bytes(sig.get(), "s");
  if (r.size() != 32 || s.size() != 32) return plain_error("Ed25519 signing failed");
  return r + s;
}

namespace {
constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;

// A symmetric key object owned by one scope.
class AesKey {
 public:
  explicit AesKey(std::string_view key32) {
    BCRYPT_ALG_HANDLE provider = aes_gcm_provider();
    if (provider == nullptr ||
        !nt_ok(BCryptGenerateSymmetricKey(provider, &key_, nullptr, 0, bytes_of(key32),
                                          static_cast<ULONG>(key32.size()), 0))) {
      key_ = nullptr;
    }
  }
  ~AesKey() {
    if (key_ != nullptr) BCryptDestroyKey(key_);
  }
  AesKey(const AesKey&) = delete;
  AesKey& operator=(const AesKey&) = delete;
  BCRYPT_KEY_HANDLE get() const { return key_; }

 private:
  BCRYPT_KEY_HANDLE key_ = nullptr;
};

}  // namespace

Result<std::string> aes_gcm_seal(std::string_view key32, std::string_view aad,
                                 std::string_view plain) {
  if (key32.size() != 32) return plain_error("an AES-256 key has 32 bytes");
  if (plain.size() > ULONG_MAX - kNonce - kTag || aad.size() > ULONG_MAX)
    return plain_error("encryption failed");
  auto nonce = random_bytes(kNonce);
  if (!nonce) return nonce.take_error();
  AesKey key(key32);
  if (key.get() == nullptr) return plain_error("encryption failed");
  std::string out = *nonce;
  out.resize(kNonce + plain.size() + kTag);
  auto* cipher = reinterpret_cast<PUCHAR>(out.data()) + kNonce;
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = bytes_of(*nonce);
  info.cbNonce = kNonce;
  info.pbAuthData = bytes_of(aad);
  info.cbAuthData = static_cast<ULONG>(aad.size());
  info.pbTag = cipher + plain.size();
  info.cbTag = kTag;
  ULONG written = 0;
  if (!nt_ok(BCryptEncrypt(key.get(), bytes_of(plain), static_cast<ULONG>(plain.size()), &info,
                           nullptr, 0, cipher, static_cast<ULONG>(plain.size()), &written, 0)) ||
      written != plain.size()) {
    return plain_error("encryption failed");
  }
  return out;
}

Result<std::string> aes_gcm_open(std::string_view key32, std::string_view aad,
                                 std::string_view sealed) {
  if (key32.size() != 32) return plain_error("an AES-256 key has 32 bytes");
  if (sealed.size() < kNonce + kTag) return plain_error("sealed data is truncated");
  if (sealed.size() > ULONG_MAX || aad.size() > ULONG_MAX)
    return plain_error("sealed data cannot be opened");
  std::string nonce(sealed.substr(0, kNonce));
  std::string_view cipher = sealed.substr(kNonce, sealed.size() - kNonce - kTag);
  std::string tag(sealed.substr(sealed.size() - kTag));
  AesKey key(key32);
  if (key.get() == nullptr) return plain_error("sealed data cannot be opened");
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = bytes_of(nonce);
  info.cbNonce = kNonce;
  info.pbAuthData = bytes_of(aad);
  info.cbAuthData = static_cast<ULONG>(aad.size());
  info.pbTag = bytes_of(tag);
  info.cbTag = kTag;
  std::string plain(cipher.size(), '\0');
  ULONG written = 0;
  if (!nt_ok(BCryptDecrypt(key.get(), bytes_of(cipher), static_cast<ULONG>(cipher.size()), &info,
                           nullptr, 0, reinterpret_cast<PUCHAR>(plain.data()),
                           static_cast<ULONG>(plain.size()), &written, 0)) ||
      written != cipher.size()) {
    return plain_error("sealed data cannot be opened");
  }
  return plain;
}

}  // namespace tl
