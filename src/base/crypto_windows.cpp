// The crypto seam on Windows: random bytes and AES-256-GCM from the system's BCrypt; SHA-256 and
// Ed25519 from libgcrypt (BCrypt has no Ed25519; libgcrypt's SHA-256 uses the processor's SHA and
// vector instructions wherever the system's provider is a plain loop, as wine's is).

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <gcrypt.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "base/crypto.hpp"
#include "base/sha256_blocks.hpp"

namespace tl {

namespace {

bool nt_ok(NTSTATUS status) {
  return status >= 0;
}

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

// One algorithm provider for the whole process (opening one is costly; a provider handle may be
// used by any number of threads).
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

// The hash object lives as long as the hasher; a failure of the library leaves it null and the
// digest then is that of nothing, which never matches a real file's.
struct Sha256::Impl {
  gcry_md_hd_t md = nullptr;
  Impl() {
    if (!gcrypt_ready() || gcry_md_open(&md, GCRY_MD_SHA256, 0) != 0) md = nullptr;
  }
  ~Impl() { gcry_md_close(md); }
};

Sha256::Sha256() {
  if (sha256_blocks::wanted()) {
    sha256_blocks::start(own_.state);
  } else {
    impl_ = std::make_unique<Impl>();
  }
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::library_update(const void* data, std::size_t size) {
  if (impl_->md != nullptr) gcry_md_write(impl_->md, data, size);
}

std::array<std::uint8_t, 32> Sha256::library_finish() {
  std::array<std::uint8_t, 32> out{};
  if (impl_->md == nullptr) return out;
  std::memcpy(out.data(), gcry_md_read(impl_->md, GCRY_MD_SHA256), out.size());
  gcry_md_reset(impl_->md);
  return out;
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

// Signing and verifying are written on libgcrypt's curve arithmetic, with the message hashed in
// pieces: its S-expressions hold at most 65,535 bytes in one value (a larger one ends the process
// inside libgcrypt), and a manifest is megabytes long.

class Mpi {
 public:
  Mpi() : m_(gcry_mpi_new(0)) {}
  explicit Mpi(gcry_mpi_t m) : m_(m) {}
  ~Mpi() { gcry_mpi_release(m_); }
  Mpi(const Mpi&) = delete;
  Mpi& operator=(const Mpi&) = delete;
  gcry_mpi_t get() const { return m_; }

 private:
  gcry_mpi_t m_;
};

class Point {
 public:
  Point() : p_(gcry_mpi_point_new(0)) {}
  explicit Point(gcry_mpi_point_t p) : p_(p) {}
  ~Point() { gcry_mpi_point_release(p_); }
  Point(const Point&) = delete;
  Point& operator=(const Point&) = delete;
  gcry_mpi_point_t get() const { return p_; }

 private:
  gcry_mpi_point_t p_;
};

// The Ed25519 curve with its base point and group order.
class Curve {
 public:
  Curve() {
    if (gcry_mpi_ec_new(&ctx_, nullptr, "Ed25519") != 0) ctx_ = nullptr;
    if (ctx_ != nullptr) {
      base_ = gcry_mpi_ec_get_point("g", ctx_, 1);
      order_ = gcry_mpi_ec_get_mpi("n", ctx_, 1);
    }
  }
  ~Curve() {
    gcry_mpi_point_release(base_);
    gcry_mpi_release(order_);
    gcry_ctx_release(ctx_);
  }
  Curve(const Curve&) = delete;
  Curve& operator=(const Curve&) = delete;
  bool ok() const { return ctx_ != nullptr && base_ != nullptr && order_ != nullptr; }
  gcry_ctx_t ctx() const { return ctx_; }
  gcry_mpi_point_t base() const { return base_; }
  gcry_mpi_t order() const { return order_; }

 private:
  gcry_ctx_t ctx_ = nullptr;
  gcry_mpi_point_t base_ = nullptr;
  gcry_mpi_t order_ = nullptr;
};

// A little-endian number as an MPI.
gcry_mpi_t mpi_from_le(std::string_view bytes) {
  std::string be(bytes.rbegin(), bytes.rend());
  gcry_mpi_t out = nullptr;
  if (gcry_mpi_scan(&out, GCRYMPI_FMT_USG, be.data(), be.size(), nullptr) != 0) return nullptr;
  return out;
}

// `value` (below 2^256) as 32 little-endian bytes.
std::string mpi_to_le32(gcry_mpi_t value) {
  unsigned char be[32] = {};
  std::size_t written = 0;
  if (gcry_mpi_print(GCRYMPI_FMT_USG, be, sizeof be, &written, value) != 0) return {};
  std::string out(32, '\0');
  for (std::size_t i = 0; i < written; ++i) out[i] = static_cast<char>(be[written - 1 - i]);
  return out;
}

// SHA-512 of the pieces one after the other, reduced modulo the group order.
gcry_mpi_t hash_scalar(std::initializer_list<std::string_view> pieces, const Curve& curve) {
  gcry_md_hd_t md = nullptr;
  if (gcry_md_open(&md, GCRY_MD_SHA512, 0) != 0) return nullptr;
  for (std::string_view piece : pieces) gcry_md_write(md, piece.data(), piece.size());
  std::string digest(reinterpret_cast<const char*>(gcry_md_read(md, GCRY_MD_SHA512)), 64);
  gcry_md_close(md);
  gcry_mpi_t k = mpi_from_le(digest);
  if (k != nullptr) gcry_mpi_mod(k, k, curve.order());
  return k;
}

// The 32-byte encoding of a point: y in little-endian order, the low bit of x in the top bit.
std::string encode_point(gcry_mpi_point_t point, const Curve& curve) {
  Mpi x;
  Mpi y;
  if (gcry_mpi_ec_get_affine(x.get(), y.get(), point, curve.ctx()) != 0) return {};
  std::string out = mpi_to_le32(y.get());
  if (out.size() == 32 && gcry_mpi_test_bit(x.get(), 0))
    out[31] = static_cast<char>(out[31] | 0x80);
  return out;
}

bool decode_point(std::string_view encoded, gcry_mpi_point_t out, const Curve& curve) {
  Mpi value(gcry_mpi_set_opaque_copy(nullptr, encoded.data(), 256));
  return value.get() != nullptr && gcry_mpi_ec_decode_point(out, value.get(), curve.ctx()) == 0;
}

// The secret scalar (clamped) and the nonce prefix of a private key, from SHA-512 of its seed.
struct Expanded {
  std::string scalar;
  std::string prefix;
};

Expanded expand(std::string_view seed) {
  unsigned char digest[64];
  gcry_md_hash_buffer(GCRY_MD_SHA512, digest, seed.data(), seed.size());
  Expanded out{std::string(reinterpret_cast<const char*>(digest), 32),
               std::string(reinterpret_cast<const char*>(digest) + 32, 32)};
  out.scalar[0] = static_cast<char>(out.scalar[0] & 0xf8);
  out.scalar[31] = static_cast<char>((out.scalar[31] & 0x7f) | 0x40);
  return out;
}

}  // namespace

// RFC 8032 verification in the form OpenSSL gives it on Linux: A and R must decode, S must be
// below the group order, and [S]B - [k]A must encode to R's bytes, k = SHA-512(R || A || M) mod L.
bool ed25519_verify(std::string_view public_key32, std::string_view signature64,
                    std::string_view message) {
  if (public_key32.size() != 32 || signature64.size() != 64 || !gcrypt_ready()) return false;
  Curve curve;
  if (!curve.ok()) return false;
  std::string_view r_bytes = signature64.substr(0, 32);
  Point a;
  Point r;
  if (!decode_point(public_key32, a.get(), curve) || !decode_point(r_bytes, r.get(), curve))
    return false;
  Mpi s(mpi_from_le(signature64.substr(32)));
  if (s.get() == nullptr || gcry_mpi_cmp(s.get(), curve.order()) >= 0) return false;
  Mpi k(hash_scalar({r_bytes, public_key32, message}, curve));
  if (k.get() == nullptr) return false;
  Point sb;
  Point ka;
  Point check;
  gcry_mpi_ec_mul(sb.get(), s.get(), curve.base(), curve.ctx());
  gcry_mpi_ec_mul(ka.get(), k.get(), a.get(), curve.ctx());
  gcry_mpi_ec_sub(check.get(), sb.get(), ka.get(), curve.ctx());
  return encode_point(check.get(), curve) == r_bytes;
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

// RFC 8032 signing (used by the tools and the tests; the launcher only verifies).
Result<std::string> ed25519_sign(std::string_view private_key32, std::string_view message) {
  if (private_key32.size() != 32) return plain_error("an Ed25519 private key has 32 bytes");
  if (!gcrypt_ready()) return plain_error("libgcrypt cannot be initialised");
  Curve curve;
  if (!curve.ok()) return plain_error("libgcrypt has no Ed25519 curve");
  Expanded key = expand(private_key32);
  Mpi a(mpi_from_le(key.scalar));
  Mpi r(hash_scalar({key.prefix, message}, curve));
  if (a.get() == nullptr || r.get() == nullptr) return plain_error("Ed25519 signing failed");
  Point big_a;
  Point big_r;
  gcry_mpi_ec_mul(big_a.get(), a.get(), curve.base(), curve.ctx());
  gcry_mpi_ec_mul(big_r.get(), r.get(), curve.base(), curve.ctx());
  std::string a_bytes = encode_point(big_a.get(), curve);
  std::string r_bytes = encode_point(big_r.get(), curve);
  Mpi k(hash_scalar({r_bytes, a_bytes, message}, curve));
  if (a_bytes.size() != 32 || r_bytes.size() != 32 || k.get() == nullptr)
    return plain_error("Ed25519 signing failed");
  Mpi s;
  gcry_mpi_mulm(s.get(), k.get(), a.get(), curve.order());
  gcry_mpi_addm(s.get(), s.get(), r.get(), curve.order());
  std::string s_bytes = mpi_to_le32(s.get());
  if (s_bytes.size() != 32) return plain_error("Ed25519 signing failed");
  return r_bytes + s_bytes;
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
