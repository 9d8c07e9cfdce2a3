// The crypto seam on OpenSSL 3.

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/crypto.hpp"
#include "base/sha256_blocks.hpp"

namespace tl {

// Owns the digest context for the library path. The constructor leaves it ready for input, so
// library_update can follow at once.
struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
  Impl() : ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() {
  // Picks one of two engines for the hasher's lifetime: the block code working on own_.state, or
  // OpenSSL through impl_. impl_ stays null in the first case, so library_update and
  // library_finish, which dereference it, may run only in the second.
  if (sha256_blocks::wanted()) {
    sha256_blocks::start(own_.state);
  } else {
    impl_ = std::make_unique<Impl>();
  }
}
// Defaulted here rather than in the class because destroying or replacing an Impl needs its full
// definition, which only this source has.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::library_update(const void* data, std::size_t size) {
  if (size > 0) EVP_DigestUpdate(impl_->ctx, data, size);
}

std::array<std::uint8_t, 32> Sha256::library_finish() {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(impl_->ctx, out.data(), &len);
  // Finalising ends the context's use, so it is set up again and the same hasher can digest
  // another message.
  EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr);
  return out;
}

namespace {

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

bool ed25519_verify(std::string_view public_key32, std::string_view signature64,
                    std::string_view message) {
  // Wrong lengths give the same plain false as a signature that does not match.
  if (public_key32.size() != 32 || signature64.size() != 64) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_of(public_key32),
                                              public_key32.size());
  if (key == nullptr) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The digest argument is null because Ed25519 does its own hashing, and it takes the message in
  // one call rather than in pieces.
  bool ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, bytes_of(signature64), signature64.size(), bytes_of(message),
                             message.size()) == 1;
  // Both free functions accept null, so this cleanup also serves the path where no context was
  // made.
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

Result<Ed25519KeyPair> ed25519_generate() {
  // An Ed25519 private key is just 32 random bytes; the public key is then derived from it.
  auto seed = random_bytes(32);
  if (!seed) return seed.take_error();
  EVP_PKEY* key =
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes_of(*seed), seed->size());
  if (key == nullptr) return plain_error("cannot create an Ed25519 key");
  std::string pub(32, '\0');
  std::size_t len = pub.size();
  bool ok =
      EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(pub.data()), &len) == 1;
  EVP_PKEY_free(key);
  if (!ok || len != 32) return plain_error("cannot derive the Ed25519 public key");
  return Ed25519KeyPair{pub, *seed};
}

Result<std::string> ed25519_sign(std::string_view private_key32, std::string_view message) {
  if (private_key32.size() != 32) return plain_error("an Ed25519 private key has 32 bytes");
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes_of(private_key32),
                                               private_key32.size());
  if (key == nullptr) return plain_error("unusable Ed25519 private key");
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::string sig(64, '\0');
  // Goes in as the room in sig and comes back as the bytes written, which must be 64.
  std::size_t len = sig.size();
  bool ok = ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                           bytes_of(message), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  if (!ok || len != 64) return plain_error("Ed25519 signing failed");
  return sig;
}

Result<std::string> random_bytes(std::size_t count) {
  std::string out(count, '\0');
  if (count > 0 &&
      RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    return plain_error("no random bytes available");
  }
  return out;
}

namespace {
// 12 bytes is OpenSSL's default GCM nonce length, so neither function sets one on the context.
constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;
}  // namespace

Result<std::string> aes_gcm_seal(std::string_view key32, std::string_view aad,
                                 std::string_view plain) {
  if (key32.size() != 32) return plain_error("an AES-256 key has 32 bytes");
  // A new nonce for each call: repeating one under the same key breaks GCM's secrecy and its
  // authentication.
  auto nonce = random_bytes(kNonce);
  if (!nonce) return nonce.take_error();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out = *nonce;
  // Layout is nonce, ciphertext, tag. A 5-byte plain gives 33 bytes, with the ciphertext at 12 and
  // the tag at 17.
  out.resize(kNonce + plain.size() + kTag);
  auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + kNonce;
  int len = 0;
  int total = 0;
  // The null output marks aad as authenticated but not encrypted, and it must come before the
  // plaintext. It is not stored in the result, so aes_gcm_open needs the same aad again.
  bool ok =
      ctx != nullptr &&
      EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, bytes_of(key32), bytes_of(*nonce)) == 1 &&
      EVP_EncryptUpdate(ctx, nullptr, &len, bytes_of(aad), static_cast<int>(aad.size())) == 1 &&
      EVP_EncryptUpdate(ctx, cipher, &len, bytes_of(plain), static_cast<int>(plain.size())) == 1;
  total = len;
  // GCM adds no padding, so this writes nothing, but it completes the tag and must precede reading
  // it.
  ok = ok && EVP_EncryptFinal_ex(ctx, cipher + total, &len) == 1;
  total += len;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTag, cipher + total) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok || static_cast<std::size_t>(total) != plain.size())
    return plain_error("encryption failed");
  return out;
}

Result<std::string> aes_gcm_open(std::string_view key32, std::string_view aad,
                                 std::string_view sealed) {
  if (key32.size() != 32) return plain_error("an AES-256 key has 32 bytes");
  // The shortest valid input is 28 bytes, the sealed form of an empty plaintext.
  if (sealed.size() < kNonce + kTag) return plain_error("sealed data is truncated");
  std::string_view nonce = sealed.substr(0, kNonce);
  std::string_view cipher = sealed.substr(kNonce, sealed.size() - kNonce - kTag);
  // Copied because the control call below takes a non-const pointer.
  std::string tag(sealed.substr(sealed.size() - kTag));
  std::string plain(cipher.size(), '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  bool ok =
      ctx != nullptr &&
      EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, bytes_of(key32), bytes_of(nonce)) == 1 &&
      EVP_DecryptUpdate(ctx, nullptr, &len, bytes_of(aad), static_cast<int>(aad.size())) == 1 &&
      EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, bytes_of(cipher),
                        static_cast<int>(cipher.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) == 1;
  int final_len = 0;
  // The tag is compared here. Until this succeeds the bytes in plain are unauthenticated, so they
  // are returned only afterwards.
  ok = ok && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len,
                                 &final_len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  // A wrong key, a different aad and altered data all end in this one message.
  if (!ok) return plain_error("sealed data cannot be opened");
  return plain;
}

}  // namespace tl
