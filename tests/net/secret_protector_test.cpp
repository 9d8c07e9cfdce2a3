/*
 * Round-trips secrets through SecretProtector, which turns a text into "dpapi:" plus Base64 and
 * back, with a key file on Linux and DPAPI on Windows. The Linux tests point protectors at a key
 * path in a temporary folder, so protectors share state through the file there and not through
 * each other. They then alter the stored text, the key file or its mode and look at what comes
 * back. protect and unprotect report failure as an empty string, while seal returns an error, so
 * the two kinds are checked differently. The preprocessor picks the bodies: on Windows the Linux
 * tests only skip, and the DPAPI test at the end is compiled instead.
 */
#include "net/secret_protector.hpp"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <dpapi.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <set>
#include <thread>

#include "base/crypto.hpp"
#include "support/links.hpp"
#include "support/sandbox.hpp"

namespace tl::net {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

// The two bytes C3 BC are one UTF-8 character, so the round trip covers text beyond ASCII. The
// tests search the stored form for "session-secret", so that part has to stay in the text.
constexpr const char* kSecretText = "Xq3-session-secret-\xC3\xBC-0123456789abcdefghijk";

// Reads the mode without following a link, so a link standing in for the file would show its own
// mode. The callers are all in Linux branches, hence the attribute.
[[maybe_unused]] fs::perms mode_of(const fs::path& p) {
  return fs::symlink_status(p).permissions();
}

// Nothing here creates "user" or "keys", so the first use of a protector has to make the parent
// folders as well. Each call of protector() builds a new object on the same path.
struct KeyFolder {
  TempDir dir;
  fs::path key() const { return dir.path() / "user" / "keys" / "secret.key"; }
  SecretProtector protector() const { return SecretProtector(key()); }
};

TEST(SecretProtector, RoundTripWithAKeyCreatedPrivatelyOnFirstUse) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: the key file; Windows protects with DPAPI (SecretProtectorDpapi)";
#else
  KeyFolder f;
  SecretProtector p = f.protector();
  EXPECT_FALSE(fs::exists(f.key()));
  // Has to run before the first protect: once that has made the key, the check that opening
  // creates none would prove nothing.
  EXPECT_EQ(p.unprotect("dpapi:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), "");
  EXPECT_FALSE(fs::exists(f.key())) << "opening never creates the key";

  std::string stored = p.protect(kSecretText);
  ASSERT_EQ(stored.rfind("dpapi:", 0), 0u) << stored;
  EXPECT_EQ(stored.find("session-secret"), std::string::npos);
  // Six characters are dropped, the length of "dpapi:".
  auto blob = base64_decode(stored.substr(6));
  ASSERT_TRUE(blob);
  // GCM cipher text is as long as the plain text, so the 43 bytes of kSecretText give 12 + 43 + 16
  // = 71.
  EXPECT_EQ(blob->size(), 12 + std::string(kSecretText).size() + 16);  // nonce, cipher text, tag
  EXPECT_EQ(p.unprotect(stored), kSecretText);
  // Under one GCM key a nonce must not repeat, so sealing the same text twice has to give
  // different results.
  EXPECT_NE(p.protect(kSecretText), stored) << "every protection takes a fresh nonce";
  EXPECT_EQ(p.protect(""), "") << "an empty secret means signed out";

  // symlink_status keeps a link to a regular file from passing as the key file.
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(f.key())));
  EXPECT_EQ(fs::file_size(f.key()), 32u);
  // Compared for equality, so one extra permission bit for group or others fails the test.
  EXPECT_EQ(mode_of(f.key()), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode_of(f.key().parent_path()), fs::perms::owner_all);
  EXPECT_EQ(std::distance(fs::directory_iterator(f.key().parent_path()), fs::directory_iterator()),
            1)
      << "no temporary file is left beside the key";

  // The stored form is AES-256-GCM under the key file with the built-in constant as associated
  // data: a blob sealed by hand opens, one sealed with other associated data does not.
  std::string key = read_text(f.key());
  // Sealing outside the protector pins the stored format. If protect and unprotect changed
  // together, their round trip would still pass, but this blob would no longer open.
  auto by_hand = aes_gcm_seal(key, secret_constant(), "made by hand");
  ASSERT_TRUE(by_hand);
  EXPECT_EQ(p.unprotect("dpapi:" + base64_encode(*by_hand)), "made by hand");
  // Key, plain text and even the length of the associated data match the blob above, so only the
  // content of that data can cause the refusal.
  auto other_aad = aes_gcm_seal(key, "another constant of 31 bytes...", "made by hand");
  ASSERT_TRUE(other_aad);
  EXPECT_EQ(p.unprotect("dpapi:" + base64_encode(*other_aad)), "");
#endif
}

TEST(SecretProtector, TheConstantIsThirtyOneBytesOfAscii) {
  // The constant goes into every seal as associated data, so changing it makes secrets that are
  // already stored unreadable.
  ASSERT_EQ(secret_constant().size(), 31u);
  // Accepts 0x20 to 0x7e. Bytes from 0x80 fail either way: as negative values where char is
  // signed, by the upper bound where it is not.
  for (char c : secret_constant()) EXPECT_TRUE(c >= 0x20 && c < 0x7f);
}

TEST(SecretProtector, AnythingButAnIntactBlobOfThisKeyReadsAsEmpty) {
#ifdef _WIN32
  GTEST_SKIP()
      << "Linux only: blobs of the key file; Windows protects with DPAPI (SecretProtectorDpapi)";
#else
  KeyFolder f;
  SecretProtector p = f.protector();
  std::string stored = p.protect(kSecretText);
  std::string blob = *base64_decode(stored.substr(6));
  std::string flipped_tag = blob;
  // The tag is the last 16 bytes, so the final byte belongs to it; one changed bit is enough.
  flipped_tag.back() = static_cast<char>(flipped_tag.back() ^ 1);
  std::string flipped_cipher = blob;
  // Index 14 lies behind the 12-byte nonce, which makes it the third byte of the cipher text.
  flipped_cipher[14] = static_cast<char>(flipped_cipher[14] ^ 0x40);
  std::string key = read_text(f.key());
  // Sealed with the right key and constant, so it passes authentication and only the UTF-8 check
  // can turn it away. FF and FE occur in no UTF-8 text.
  std::string not_utf8 =
      "dpapi:" + base64_encode(*aes_gcm_seal(key, secret_constant(), "ok\xFF\xFE"));

  KeyFolder other;
  SecretProtector stranger = other.protector();
  // This makes the second key file. Without it the stranger would have no key at all, and its case
  // would test a missing key instead of a wrong one.
  ASSERT_NE(stranger.protect("makes the other key"), "");

  // The bad Base64 case swaps the one character at index 26 for "*" and keeps the length. The
  // padding case needs a "=" in the stored text: 71 bytes leave two over after groups of three,
  // which gives one. With a secret that makes the blob a multiple of three, find would return npos
  // and the case would pass the intact text.
  struct Case {
    const char* name;
    std::string text;
    const SecretProtector* by;
  } cases[] = {
      {"another user's key", stored, &stranger},
      {"truncated blob", "dpapi:" + base64_encode(blob.substr(0, blob.size() - 1)), &p},
      {"only a nonce", "dpapi:" + base64_encode(blob.substr(0, 12)), &p},
      {"wrong tag", "dpapi:" + base64_encode(flipped_tag), &p},
      {"changed cipher text", "dpapi:" + base64_encode(flipped_cipher), &p},
      {"bad Base64", "dpapi:" + stored.substr(6, 20) + "*" + stored.substr(27), &p},
      {"Base64 without padding", stored.substr(0, stored.find('=')), &p},
      {"missing prefix", stored.substr(6), &p},
      {"prefix in capitals", "DPAPI:" + stored.substr(6), &p},
      {"prefix alone", "dpapi:", &p},
      {"five bytes", "dpapi", &p},
      {"empty", "", &p},
      {"plain bytes not UTF-8", not_utf8, &p},
  };
  for (const auto& c : cases) EXPECT_EQ(c.by->unprotect(c.text), "") << c.name;
  // The intact text still opens after all the refusals, so a failed attempt leaves key and
  // protector usable.
  EXPECT_EQ(p.unprotect(stored), kSecretText);
#endif
}

TEST(SecretProtector, RefusesKeyFilesOthersCouldReadOrThatAreNotPlainFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: Windows keeps no key file (DPAPI)";
#else
  KeyFolder good;
  std::string stored = good.protector().protect(kSecretText);
  // Most cases reuse these key bytes, under which `stored` was sealed. There the content is right,
  // and only the mode, kind or owner of the file can be the reason for refusal.
  std::string key = read_text(good.key());

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"group-readable",
       [&](const fs::path& k) {
         write_text(k, key);
         fs::permissions(k, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
       }},
      {"a link to a good key",
       [&](const fs::path& k) {
         fs::create_directories(k.parent_path());
         tl::test::make_file_link(good.key(), k);
       }},
      {"a folder", [&](const fs::path& k) { fs::create_directories(k); }},
      {"too short",
       [&](const fs::path& k) {
         // Half a key with the correct mode, so that the length alone is wrong.
         write_text(k, key.substr(0, 16));
         fs::permissions(k, fs::perms::owner_read | fs::perms::owner_write);
       }},
      {"owned by another user",
       [&](const fs::path& k) {
         write_text(k, key);
         fs::permissions(k, fs::perms::owner_read | fs::perms::owner_write);
         ASSERT_EQ(chown(k.c_str(), 65534, 65534), 0);
       }},
  };
  for (const auto& c : cases) {
    // The case is recognised by its name, so renaming it in the table means renaming it here too.
    // Only root may give a file to another user.
    if (std::string(c.name) == "owned by another user" && geteuid() != 0) continue;  // needs root
    KeyFolder f;
    c.make(f.key());
    // is_regular_file follows links, so the link case compares the good key read through the link.
    // The folder case has no content and gets "".
    std::string before = fs::is_regular_file(f.key()) ? read_text(f.key()) : "";
    SecretProtector p = f.protector();
    EXPECT_EQ(p.unprotect(stored), "") << c.name;
    // protect shows a failure as "", the same result as for an empty secret; seal is the call that
    // tells the two apart.
    EXPECT_EQ(p.protect(kSecretText), "")
        << c.name << ": nothing is stored, the account stays signed out";
    if (fs::is_regular_file(f.key())) {
      EXPECT_EQ(read_text(f.key()), before) << c.name << ": never replaced";
    }
  }
#endif
}

// Sealing for storage never passes a failure off as "signed out": it is an error naming the key
// file. An unusable key file is replaced (kept aside) only when the caller says that no stored
// secret depends on it.
TEST(SecretProtector, SealingFailsClearlyAndReplacesAnUnusableKeyOnlyWhenAllowed) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: Windows keeps no key file (DPAPI)";
#else
  KeyFolder good;
  std::string key = *random_bytes(32);
  // Each case spoils one property: mode, length, kind or owner. The folder holds a subfolder, so
  // plainly removing it would fail and it has to be moved aside whole.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"world-readable",
       [&](const fs::path& k) {
         write_text(k, key);
         fs::permissions(k, fs::perms(0644));
       }},
      {"too long",
       [&](const fs::path& k) {
         write_text(k, key + "x");
         fs::permissions(k, fs::perms(0600));
       }},
      {"a folder", [&](const fs::path& k) { fs::create_directories(k / "inside"); }},
      {"owned by another user",
       [&](const fs::path& k) {
         write_text(k, key);
         fs::permissions(k, fs::perms(0600));
         ASSERT_EQ(chown(k.c_str(), 65534, 65534), 0);
       }},
  };
  for (const auto& c : cases) {
    if (std::string(c.name) == "owned by another user" && geteuid() != 0) continue;  // needs root
    KeyFolder f;
    c.make(f.key());
    SecretProtector p = f.protector();
    // kKeep comes first, on the same bad file that kReplace gets afterwards. It must leave no
    // ".broken" behind, or the later check for that name would prove nothing.
    auto kept = p.seal(kSecretText, UnusableKey::kKeep);
    ASSERT_FALSE(kept) << c.name;
    EXPECT_EQ(kept.error(), "err.write|" + f.key().string()) << c.name;
    EXPECT_FALSE(fs::exists(f.key().string() + ".broken")) << c.name;

    auto replaced = p.seal(kSecretText, UnusableKey::kReplace);
    ASSERT_TRUE(replaced) << c.name << ": " << replaced.error();
    // Opening the result shows that the new key reached the file and is accepted from there, not
    // just that sealing succeeded.
    EXPECT_EQ(p.unprotect(*replaced), kSecretText) << c.name;
    EXPECT_EQ(mode_of(f.key()), fs::perms(0600)) << c.name;
    EXPECT_EQ(fs::file_size(f.key()), 32u) << c.name;
    // Looks at the name itself without following links, and accepts a folder as well as a file,
    // since the kept object may be either.
    EXPECT_TRUE(fs::exists(fs::symlink_status(f.key().string() + ".broken"))) << c.name;
  }

  // A usable key is never replaced, and an empty secret needs no key.
  SecretProtector p = good.protector();
  // No key exists at good.key() yet, so this call creates one. The second call with kReplace then
  // meets a usable key and must leave its bytes alone.
  auto first = p.seal(kSecretText, UnusableKey::kReplace);
  ASSERT_TRUE(first);
  std::string made = read_text(good.key());
  ASSERT_TRUE(p.seal(kSecretText, UnusableKey::kReplace));
  EXPECT_EQ(read_text(good.key()), made);
  // An empty secret gives a value that is empty, not an error.
  EXPECT_EQ(p.seal("", UnusableKey::kKeep).value(), "");
#endif
}

TEST(SecretProtector, ConcurrentFirstUseMakesOneKey) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: Windows keeps no key file (DPAPI)";
#else
  KeyFolder f;
  constexpr int kThreads = 8;
  // Sized before the threads start, so each thread writes its own element and the vector never
  // reallocates under them.
  std::vector<std::string> stored(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Separate protector objects: the guard must hold for the file, not the object.
    threads.emplace_back(
        [&, i] { stored[i] = f.protector().protect("secret-" + std::to_string(i)); });
  }
  // The results may be read only after the joins.
  for (auto& t : threads) t.join();
  // Opens all eight texts with the one key now on disk. Had two threads made different keys, the
  // texts sealed under the lost one would come back empty.
  SecretProtector later = f.protector();
  for (int i = 0; i < kThreads; ++i)
    EXPECT_EQ(later.unprotect(stored[i]), "secret-" + std::to_string(i));
  EXPECT_EQ(std::distance(fs::directory_iterator(f.key().parent_path()), fs::directory_iterator()),
            1);
#endif
}

TEST(SecretProtector, DefaultKeyLivesInTheUsersDataFolderNotTheLaunchers) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: the XDG data folder";
#else
  TempDir dir;
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied because the pointer from getenv may stop being valid once setenv changes the variable.
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  // Both the function and the default constructor have to run while the variable points at the
  // temporary folder.
  fs::path key = default_key_file();
  SecretProtector p;
  // An unset variable is put back as unset, not as empty, because later tests in this process see
  // the same environment.
  if (old) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  EXPECT_EQ(key, dir.path() / "Tarvel Launcher" / "keys" / "secret.key");
  EXPECT_EQ(p.key_file(), key);
#endif
}

#ifdef _WIN32
// A DPAPI blob of `plain` made directly, with `entropy`.
std::string dpapi_blob(std::string_view plain, std::string_view entropy) {
  // DATA_BLOB has no const form; CryptProtectData only reads its inputs, so casting const away is
  // harmless.
  DATA_BLOB in{static_cast<DWORD>(plain.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB extra{static_cast<DWORD>(entropy.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
  DATA_BLOB out{};
  EXPECT_TRUE(
      CryptProtectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  // Copied first, because the buffer belongs to the system call's allocation and LocalFree
  // releases it.
  std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return blob;
}

TEST(SecretProtectorDpapi, RoundTripsAndReadsAnythingButAnIntactBlobWithTheConstantAsEmpty) {
  SecretProtector p;
  std::string stored = p.protect(kSecretText);
  ASSERT_EQ(stored.rfind("dpapi:", 0), 0u) << stored;
  EXPECT_EQ(stored.find("session-secret"), std::string::npos);
  EXPECT_EQ(p.unprotect(stored), kSecretText);
  EXPECT_EQ(p.protect(""), "") << "an empty secret means signed out";
  auto sealed = p.seal(kSecretText, UnusableKey::kKeep);
  ASSERT_TRUE(sealed) << sealed.error().wire();
  EXPECT_EQ(p.unprotect(*sealed), kSecretText);

  // The constant is DPAPI's additional entropy: a blob made with it opens, one without does not.
  EXPECT_EQ(p.unprotect("dpapi:" + base64_encode(dpapi_blob("by hand", secret_constant()))),
            "by hand");
  std::string blob = *base64_decode(stored.substr(6));
  std::string flipped = blob;
  // The layout of a DPAPI blob is opaque, so a byte in the middle is changed instead of a chosen
  // field.
  flipped[blob.size() / 2] = static_cast<char>(flipped[blob.size() / 2] ^ 0x40);
  // The two entropy cases differ from the blob that opened above only in their entropy. The UTF-8
  // case uses the right constant, so it decrypts and is refused for its text.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"other entropy", "dpapi:" + base64_encode(dpapi_blob("by hand", "another constant"))},
      {"no entropy", "dpapi:" + base64_encode(dpapi_blob("by hand", ""))},
      {"changed byte", "dpapi:" + base64_encode(flipped)},
      {"truncated blob", "dpapi:" + base64_encode(blob.substr(0, blob.size() - 1))},
      {"missing prefix", stored.substr(6)},
      {"prefix alone", "dpapi:"},
      {"empty", ""},
      {"plain bytes not UTF-8",
       "dpapi:" + base64_encode(dpapi_blob("ok\xFF\xFE", secret_constant()))},
  };
  for (const auto& c : cases) EXPECT_EQ(p.unprotect(c.text), "") << c.name;
}
#endif

}  // namespace
}  // namespace tl::net
