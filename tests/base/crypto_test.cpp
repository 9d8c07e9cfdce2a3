/*
 * Checks hashing, signatures, Base64, authenticated encryption and UUIDs against fixed vectors and
 * against damaged input. The hash tests go through the hashers that sha256_hashers() lists, and a
 * test::Sha256Choice object selects one for the scope it lives in, so it has to be created before
 * the hashing it should govern. Streaming, one-shot and paired hashing must agree on the same
 * bytes. The signing, Base64 and encryption tests first prove a round trip, so that the refusals
 * after it can only come from the one thing that was changed.
 */
#include "base/crypto.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "support/sha256_hashers.hpp"
#include "support/test_bytes.hpp"

namespace tl {
namespace {

using tl::test::test_bytes;

// Takes two digits per byte, so an odd last digit is dropped: "726" gives the single byte 0x72. A
// pair that starts with no hex digit makes std::stoi throw, which fails the test.
std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

TEST(Sha256, KnownVectorsAndStreamingAgree) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 h;
  // The split after one byte must leave no trace: "a" then "bc" is the same message as "abc".
  h.update("a");
  h.update("bc");
  EXPECT_EQ(h.finish_hex(), sha256_hex("abc"));
  h.update("abc");  // starts over after finishing
  EXPECT_EQ(h.finish_hex(), sha256_hex("abc"));
}

// Gives the reference digest for the pair test. The choice object lives until the return, so this
// hash is asked of the library hasher even while the caller has its own choice in scope.
std::string library_hex(std::string_view bytes) {
  test::Sha256Choice library(false);
  return sha256_hex(bytes);
}

TEST(Sha256, KnownVectorsOnEveryHasher) {
  const std::string million(1000000, 'a');
  for (bool own : test::sha256_hashers()) {
    SCOPED_TRACE(own ? "own hasher" : "library hasher");
    test::Sha256Choice choice(own);
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    Sha256 h;
    // Pieces that cross block boundaries at every offset.
    for (std::size_t done = 0, piece = 1; done < million.size();
         done += piece, piece = piece % 97 + 13) {
      // `done` grows by the old piece before the next one is worked out, so the sizes run 1, 14,
      // 27, 40 up to 105 and then 21. std::min shortens the last piece so that it ends exactly at
      // the millionth byte.
      h.update(million.data() + done, std::min(piece, million.size() - done));
    }
    EXPECT_EQ(h.finish_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  }
}

TEST(Sha256, PairsGiveWhatTwoUpdatesGiveFromAnyStart) {
  // `a` and `b` first take a few bytes of their own (so they hold part of a block), then a pair
  // of sizes around the block's 64 bytes and the 55/56 where the length no longer fits.
  const std::size_t befores[] = {0, 1, 55, 63, 64, 100};
  // 55 bytes plus the 0x80 marker and the 8-byte length make exactly 64; with 56 the padding needs
  // a second block. 4096 + 7 is a long run that leaves a short tail.
  const std::size_t sizes[] = {0, 1, 55, 56, 63, 64, 65, 128, 200, 4096 + 7};
  for (bool own : test::sha256_hashers()) {
    SCOPED_TRACE(own ? "own hasher" : "library hasher");
    for (std::size_t a_before : befores) {
      for (std::size_t b_before : befores) {
        for (std::size_t a_size : sizes) {
          for (std::size_t b_size : sizes) {
            // One string holds both the early bytes and the paired ones, so hashing it whole gives
            // the expected digest directly.
            const std::string a_bytes = test_bytes(a_before + a_size, 1);
            const std::string b_bytes = test_bytes(b_before + b_size, 2);
            test::Sha256Choice choice(own);
            Sha256 a;
            Sha256 b;
            a.update(a_bytes.data(), a_before);
            b.update(b_bytes.data(), b_before);
            // Both hashes carry on from their part-filled blocks, and the two sizes may differ or
            // be zero. Each digest is checked against its own message, so bytes that slip from one
            // hash into the other show up.
            Sha256::update_pair(a, a_bytes.data() + a_before, a_size, b, b_bytes.data() + b_before,
                                b_size);
            ASSERT_EQ(a.finish_hex(), library_hex(a_bytes))
                << a_before << "+" << a_size << " beside " << b_before << "+" << b_size;
            ASSERT_EQ(b.finish_hex(), library_hex(b_bytes))
                << b_before << "+" << b_size << " beside " << a_before << "+" << a_size;
          }
        }
      }
    }
  }
}

TEST(Ed25519, Rfc8032VectorAndTampering) {
  // RFC 8032, section 7.1, test 2 (one-byte message 0x72).
  std::string sk = unhex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
  std::string pk = unhex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  std::string msg = unhex("72");
  // Ed25519 signatures are deterministic, which is why the result can be compared with a fixed
  // value.
  auto sig = ed25519_sign(sk, msg);
  ASSERT_TRUE(sig);
  EXPECT_EQ(to_hex(reinterpret_cast<const std::uint8_t*>(sig->data()), sig->size()),
            "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
            "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  EXPECT_TRUE(ed25519_verify(pk, *sig, msg));
  EXPECT_FALSE(ed25519_verify(pk, *sig, "s"));  // the message is "r"
  std::string bad = *sig;
  // Bytes 0 to 31 of a signature are R and bytes 32 to 63 are S, so this damages R and leaves the
  // length right.
  bad[10] ^= 1;
  EXPECT_FALSE(ed25519_verify(pk, bad, msg));
  // A key of 31 bytes and a signature of 63 must be refused for their length.
  EXPECT_FALSE(ed25519_verify(pk.substr(1), *sig, msg));
  EXPECT_FALSE(ed25519_verify(pk, sig->substr(1), msg));
  // The same S plus the group order L verifies the same equation; it is refused (no second
  // signature for the same message).
  const std::string order_le =
      unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  std::string malleable = *sig;
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    // Adds the two little-endian numbers byte by byte. The first bytes give 0x08 + 0xed = 0xf5
    // with no carry; the next give 0x5a + 0xd3 = 0x12d, so 0x2d is stored and 1 carried. The casts
    // matter because a signed char of 0x80 or more would add a negative number. The top bytes are
    // 0x00 and 0x10, so the sum still fits in 32 bytes.
    unsigned sum = static_cast<unsigned char>(malleable[32 + i]) +
                   static_cast<unsigned char>(order_le[i]) + carry;
    malleable[32 + i] = static_cast<char>(sum & 0xff);
    carry = sum >> 8;
  }
  EXPECT_FALSE(ed25519_verify(pk, malleable, msg));

  auto pair = ed25519_generate();
  ASSERT_TRUE(pair);
  auto sig2 = ed25519_sign(pair->private_key, "manifest");
  ASSERT_TRUE(sig2);
  EXPECT_TRUE(ed25519_verify(pair->public_key, *sig2, "manifest"));
}

TEST(Base64, RoundTripAndStrictDecoding) {
  // Lengths 0 to 6 meet every remainder modulo 3, and so no padding, two signs and one sign.
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    auto back = base64_decode(base64_encode(s));
    ASSERT_TRUE(back) << s;
    EXPECT_EQ(*back, s);
  }
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  // `ok` says whether decoding must give a value. "Zg==" is "f", while "Zh==" would give the same
  // byte with a leftover bit set, so it is refused to keep one spelling per value. Line breaks,
  // blanks, the URL alphabet, short padding and text after the padding are refused too.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"Zm9v", true},    {"Zg==", true},      {"Zm8=", true},  {"Zm9v\n", false},
      {" Zm9v", false},  {"Zg=", false},      {"Zh==", false}, {"Z===", false},
      {"Zm9v-_", false}, {"Zg==Zg==", false}, {"Zm=v", false},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_decode(c.text).has_value(), c.ok) << c.text;
}

TEST(AesGcm, OpensOnlyWhatItSealedWithTheSameKeyAndData) {
  std::string key(32, 'k');
  auto sealed = aes_gcm_seal(key, "aad", "secret value");
  ASSERT_TRUE(sealed);
  auto opened = aes_gcm_open(key, "aad", *sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, "secret value");
  EXPECT_FALSE(aes_gcm_open(std::string(32, 'x'), "aad", *sealed));
  EXPECT_FALSE(aes_gcm_open(key, "other", *sealed));
  EXPECT_FALSE(aes_gcm_open(key, "aad", sealed->substr(0, sealed->size() - 1)));
  // Ten bytes cannot even hold the 12 bytes of "secret value", so this covers input that is far
  // too short.
  EXPECT_FALSE(aes_gcm_open(key, "aad", sealed->substr(0, 10)));
  std::string flipped = *sealed;
  // The length stays right, so only the authentication can notice this change.
  flipped[14] ^= 1;
  EXPECT_FALSE(aes_gcm_open(key, "aad", flipped));
}

TEST(Uuid, IsVersion4LowerCaseAndUnique) {
  // The fixed 4 is the version digit. The digit 8, 9, a or b carries the variant, whose top two
  // bits are 10.
  std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::string a = uuid_v4().value();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, uuid_v4().value());
}

}  // namespace
}  // namespace tl
