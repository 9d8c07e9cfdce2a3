/*
 * Checks how the account store is loaded from disk, changed in memory and written back. The load
 * tests put a text at the fixture's path, load it, then look at both the returned store and the
 * file, because loading may itself rewrite, back up or narrow the file. The operation tests work
 * on a store in memory, where a change reaches the disk only through a save. Tests that seal or
 * open secrets need a protector set on the store first, and its key file lies outside the data
 * folder. The last test covers decoding an account from JSON before it reaches those operations.
 */
#include "net/account_store.hpp"

#include <gtest/gtest.h>

#include "support/sandbox.hpp"

namespace tl::net {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

// A recognisable text, so that a plain search through a file or a JSON dump shows whether the
// secret got out in clear.
constexpr const char* kSecret = "S3ss10n-secret-of-exactly-43-characters-xyz";
// Sixteen characters is the shortest install id that loading keeps. Tests that expect an untouched
// file use it, since a shorter id would cause a rewrite of its own.
const std::string kId16 = "0123456789abcdef";

// Gives a test its own folder, so files and keys of one case never meet those of another. Nothing
// below it is created up front: a test that writes no file exercises the missing-file path.
struct StoreFolder {
  TempDir dir;
  fs::path file() const { return dir.path() / "launcher" / "data" / "accounts.json"; }
  fs::path broken() const { return dir.path() / "launcher" / "data" / "accounts.json.broken"; }
  SecretProtector protector() const { return SecretProtector(dir.path() / "keys" / "secret.key"); }
  // Const for the fixture only: the call can create, replace or back up the file, so its order
  // relative to reads of the disk matters.
  AccountStore load() const { return load_accounts(file(), protector()); }
  Json on_disk() const { return Json::parse(read_text(file())); }
};

// The device text is stored exactly as given, without sealing. A made-up "dpapi:" value therefore
// makes the account count as signed in although no secret can be read from it.
Account account(std::string id, std::string login, std::string device = "") {
  Account a;
  a.id = std::move(id);
  a.login = std::move(login);
  a.device = std::move(device);
  return a;
}

std::vector<std::string> ids_of(const AccountStore& s) {
  std::vector<std::string> out;
  for (const auto& a : s.accounts) out.push_back(a.id);
  return out;
}

// Fills only these four members; note, profile, password and captcha keep their defaults unless
// the test sets them afterwards.
AccountInput input(std::string id, std::string login, std::string nick = "", std::string cls = "") {
  AccountInput in;
  in.id = std::move(id);
  in.login = std::move(login);
  in.nick = std::move(nick);
  in.class_name = std::move(cls);
  return in;
}

// Compares the whole text, so member order, two-space indentation and the missing final line feed
// are all part of the format. Empty strings are written as "", but "device" is left out entirely
// for account "a", which has none.
TEST(AccountFile, ExactLayoutAndDeviceOnlyWhenSignedIn) {
  AccountStore s;
  s.install_id = kId16;
  s.selected = {"b"};
  s.accounts = {account("a", "alpha"), account("b", "beta", "dpapi:AAAA")};
  s.accounts[1].nick = "Nick";
  s.accounts[1].note = "main";
  s.accounts[1].profile = "vulkan";
  s.accounts[1].class_name = "mage";
  s.accounts[1].last_used = 1700000000;
  EXPECT_EQ(accounts_file_text(s), R"({
  "installId": "0123456789abcdef",
  "selected": [
    "b"
  ],
  "accounts": [
    {
      "id": "a",
      "login": "alpha",
      "nick": "",
      "note": "",
      "profile": "",
      "class": "",
      "lastUsed": 0
    },
    {
      "id": "b",
      "login": "beta",
      "nick": "Nick",
      "device": "dpapi:AAAA",
      "note": "main",
      "profile": "vulkan",
      "class": "mage",
      "lastUsed": 1700000000
    }
  ]
})");
}

// A missing file is a first start and not damage: the new id is saved during the load, and no
// backup appears.
TEST(AccountLoad, MissingFileGivesFreshIdAndIsWritten) {
  StoreFolder f;
  AccountStore s = f.load();
  EXPECT_EQ(s.install_id.size(), 36u);
  EXPECT_TRUE(s.accounts.empty());
  EXPECT_EQ(f.on_disk()["installId"], s.install_id);
  EXPECT_FALSE(fs::exists(f.broken()));
}

TEST(AccountLoad, ShortInstallIdIsReplacedAndLongerOneKept) {
  // Walks the boundary: no characters and "0123456789abcde" (15) are replaced by a 36-character
  // id, while the full 16 stay. The account in the same file must survive the replacement.
  for (std::size_t len : {0u, 15u, 16u}) {
    StoreFolder f;
    std::string text = R"({"installId":")" + kId16.substr(0, len) + R"(","accounts":[{"id":"a"}]})";
    write_text(f.file(), text);
    AccountStore s = f.load();
    if (len <= 15) {
      EXPECT_EQ(s.install_id.size(), 36u) << len;
      EXPECT_EQ(f.on_disk()["installId"], s.install_id) << "rewritten at once";
      EXPECT_EQ(f.on_disk()["accounts"][0]["id"], "a");
    } else {
      EXPECT_EQ(s.install_id, kId16);
      // The input is compact JSON, unlike the indented layout a save produces, so even a rewrite
      // with equal content would fail this comparison.
      EXPECT_EQ(read_text(f.file()), text) << "an unchanged store is not rewritten";
    }
  }
}

// The install id is valid here, which leaves the clear-text secret as the sole reason for the
// rewrite. The account itself stays, signed out, and has to sign in again.
TEST(AccountLoad, PlainSecretIsDroppedAndTheFileRewrittenWithoutIt) {
  StoreFolder f;
  write_text(f.file(), R"({"installId":")" + kId16 +
                           R"(","accounts":[{"id":"a","login":"x","secret":"PLAIN-TOKEN"}]})");
  AccountStore s = f.load();
  ASSERT_EQ(s.accounts.size(), 1u);
  EXPECT_FALSE(s.accounts[0].signed_in());
  std::string disk = read_text(f.file());
  EXPECT_EQ(disk.find("secret"), std::string::npos);
  EXPECT_EQ(disk.find("PLAIN-TOKEN"), std::string::npos);
  EXPECT_EQ(f.on_disk()["installId"], kId16);
}

TEST(AccountLoad, BrokenFileIsKeptAsideAndReplacedByAnEmptyStore) {
  // Three kinds of damage: JSON that stops early, valid JSON whose top level is an array instead
  // of an object, and bytes that are not valid UTF-8.
  for (std::string bad :
       {"{\"installId\": \"0123456789abcdef\", \"accounts\": [", "[]", "\xFF\xFE"}) {
    StoreFolder f;
    write_text(f.file(), bad);
    AccountStore s = f.load();
    EXPECT_TRUE(s.accounts.empty());
    // The first text contains a complete 16-character id, yet a new one is made: nothing is
    // salvaged from a file that does not parse.
    EXPECT_EQ(s.install_id.size(), 36u);
    EXPECT_EQ(read_text(f.broken()), bad) << "the player's file survives as a backup";
    EXPECT_EQ(f.on_disk()["installId"], s.install_id);
    EXPECT_TRUE(f.on_disk()["accounts"].empty());
  }
}

// A file cut off inside a legacy clear-text secret: the note on standard error says where the
// file breaks off, never what it holds.
TEST(AccountLoad, BrokenFileNoteNeverShowsItsContent) {
  StoreFolder f;
  write_text(f.file(), "{\n  \"accounts\": [\n    {\"id\": \"a\", \"secret\": \"PLAIN-TOKEN-12");
  testing::internal::CaptureStderr();
  AccountStore s = f.load();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(s.accounts.empty());
  EXPECT_NE(err.find("line 3"), std::string::npos) << err;
  EXPECT_EQ(err.find("PLAIN-TOKEN"), std::string::npos) << err;
  // The backup is a faithful copy, so it still holds the clear-text secret; only the message has
  // to leave it out.
  EXPECT_NE(read_text(f.broken()).find("PLAIN-TOKEN-12"), std::string::npos);
}

TEST(AccountLoad, WrongTypesFallBackPerMemberAndKeepTheRest) {
  StoreFolder f;
  // Each wrong value costs only itself: the 5 drops out of the selection, login 7 becomes empty,
  // "soon" becomes 0, and the bare 3 among the accounts is skipped while its neighbours load.
  std::string text = R"({"installId":")" + kId16 + R"(","selected":["a",5,"b"],"extra":1,
    "accounts":[{"id":"a","login":7,"nick":"N","lastUsed":"soon"},3,
                {"id":"b","login":"beta","lastUsed":12,"class":"mage","unknown":true}]})";
  write_text(f.file(), text);
  AccountStore s = f.load();
  EXPECT_EQ(s.selected, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(ids_of(s), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.accounts[0].login, "");
  EXPECT_EQ(s.accounts[0].nick, "N");
  EXPECT_EQ(s.accounts[0].last_used, 0u);
  EXPECT_EQ(s.accounts[1].last_used, 12u);
  EXPECT_EQ(s.accounts[1].class_name, "mage");
  // These repairs live in memory only. Unlike a short id or a clear-text secret, a wrong type does
  // not trigger a rewrite.
  EXPECT_EQ(read_text(f.file()), text);
  EXPECT_FALSE(fs::exists(f.broken()));
}

TEST(AccountSave, FailureIsTheSystemTextAndTheStoreStays) {
  StoreFolder f;
  // A plain file in place of the folder makes the save fail even for the superuser, whom
  // permission bits would not stop.
  write_text(f.dir.path() / "launcher" / "data", "a file where the folder belongs");
  AccountStore s;
  s.install_id = kId16;
  auto st = save_accounts(s, f.file());
  ASSERT_FALSE(st);
  EXPECT_FALSE(st.error().wire().empty());
  // Texts starting with "err." are message keys, as in the "err.write|" error further down; this
  // failure has to carry the system's wording instead.
  EXPECT_EQ(st.error().wire().rfind("err.", 0), std::string::npos);
  // A second save truncates a stale temporary file.
  StoreFolder g;
  // Far longer than the JSON being saved: without truncation the leftover tail would follow it,
  // and the file could not be parsed.
  write_text(g.file().string() + ".tmp", std::string(5000, 'x'));
  ASSERT_TRUE(save_accounts(s, g.file()));
  EXPECT_EQ(g.on_disk()["installId"], kId16);
  EXPECT_FALSE(fs::exists(g.file().string() + ".tmp"));
}

// Logins, notes and protected secrets are for this user only: the file and its temporary file
// are 0600, also where an older launcher left them readable by everyone.
TEST(AccountSave, TheFileIsPrivateToTheUser) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: POSIX permission bits; on Windows the profile's access list keeps "
                  "the file private";
#else
  const fs::perms private_mode = fs::perms::owner_read | fs::perms::owner_write;
  // The usual 0644, against the 0600 that is expected.
  const fs::perms wide = private_mode | fs::perms::group_read | fs::perms::others_read;
  AccountStore s;
  s.install_id = kId16;

  StoreFolder fresh;
  ASSERT_TRUE(save_accounts(s, fresh.file()));
  EXPECT_EQ(fs::status(fresh.file()).permissions(), private_mode);

  StoreFolder old;
  write_text(old.file(), "{}");
  write_text(old.file().string() + ".tmp", "stale");
  fs::permissions(old.file(), wide);
  // POSIX applies a creation mode only to a file that does not exist yet. A leftover temporary
  // file keeps its wide bits unless they are changed explicitly, and a rename would carry them
  // over to the real file.
  fs::permissions(old.file().string() + ".tmp", wide);
  ASSERT_TRUE(save_accounts(s, old.file()));
  EXPECT_EQ(fs::status(old.file()).permissions(), private_mode);

  // Loading an unchanged store rewrites nothing, but the bits are narrowed all the same.
  StoreFolder unchanged;
  std::string text = R"({"installId":")" + kId16 + R"(","accounts":[]})";
  write_text(unchanged.file(), text);
  fs::permissions(unchanged.file(), wide);
  unchanged.load();
  EXPECT_EQ(read_text(unchanged.file()), text);
  EXPECT_EQ(fs::status(unchanged.file()).permissions(), private_mode);
#endif
}

TEST(AccountOps, ReorderSelectAndRemove) {
  AccountStore s;
  s.accounts = {account("a", "x"), account("b", "y"), account("c", "z")};
  // Ids are matched, not logins: "x" is the login of "a" and is ignored, as is the second "b".
  // Accounts not named follow in their earlier order, giving b, a, c.
  reorder_accounts(s, {"b", "x", "b"});
  EXPECT_EQ(ids_of(s), (std::vector<std::string>{"b", "a", "c"}));
  reorder_accounts(s, {});
  EXPECT_EQ(ids_of(s), (std::vector<std::string>{"b", "a", "c"}));

  select_accounts(s, {"c", "gone", "a", "c"});
  // Unknown ids are dropped, but a repeated id stays repeated and the given order is kept.
  EXPECT_EQ(s.selected, (std::vector<std::string>{"c", "a", "c"}));
  select_accounts(s, {});
  EXPECT_TRUE(s.selected.empty());

  s.selected = {"a", "b", "a"};
  EXPECT_EQ(remove_account(s, "a"), "");
  EXPECT_EQ(ids_of(s), (std::vector<std::string>{"b", "c"}));
  // Both entries of "a" go, so the selection never names a removed account.
  EXPECT_EQ(s.selected, (std::vector<std::string>{"b"}));
  EXPECT_EQ(remove_account(s, "unknown"), "");
  EXPECT_EQ(ids_of(s), (std::vector<std::string>{"b", "c"}));
}

TEST(AccountOps, SecretsAreSealedReadTakenAndNeverShown) {
  StoreFolder f;
  AccountStore s;
  s.protector = f.protector();
  std::string id =
      upsert_account(s, input("", "  hero  ", " Nick ", "mage"), "  hero  ", kSecret).value();
  const Account* a = find_account(s, id);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->login, "hero");
  EXPECT_EQ(a->nick, "Nick");
  // The prefix is the same on every platform, also where a key file and not DPAPI does the
  // sealing.
  EXPECT_EQ(a->device.rfind("dpapi:", 0), 0u);
  EXPECT_EQ(read_secret(s, id), kSecret);
  EXPECT_EQ(read_secret(s, id), kSecret) << "reading changes nothing";

  Json views = account_views(s);
  ASSERT_EQ(views.size(), 1u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : views[0].items()) keys.push_back(k);
  // The full list of members is pinned, so a field added to the view, such as the sealed device,
  // fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "login", "nick", "note", "profile", "class",
                                            "signedIn", "lastUsed"}));
  EXPECT_EQ(views[0]["signedIn"], true);
  std::string shown = views.dump();
  EXPECT_EQ(shown.find(kSecret), std::string::npos);
  EXPECT_EQ(shown.find("dpapi:"), std::string::npos);

  ASSERT_TRUE(save_accounts(s, f.file()));
  EXPECT_EQ(f.on_disk()["accounts"][0]["device"], a->device);
  EXPECT_EQ(read_text(f.file()).find(kSecret), std::string::npos);

  EXPECT_EQ(read_secret(s, "unknown"), "");
  EXPECT_EQ(take_secret(s, "unknown"), "");
  // Taking returns the secret and clears it in one step, which signs the account out; reading
  // above left it in place.
  EXPECT_EQ(take_secret(s, id), kSecret);
  EXPECT_FALSE(find_account(s, id)->signed_in());
  EXPECT_EQ(read_secret(s, id), "");

  // A secret this user cannot open reads as empty but still shows as signed in until taken.
  s.accounts[0].device = "dpapi:bm90IGEgYmxvYg==";
  EXPECT_EQ(read_secret(s, id), "");
  EXPECT_EQ(account_views(s)[0]["signedIn"], true);
  // An empty result does not mean there was nothing to clear: the unreadable secret is removed all
  // the same.
  EXPECT_EQ(take_secret(s, id), "");
  EXPECT_EQ(account_views(s)[0]["signedIn"], false);
}

TEST(AccountOps, UpsertFindsByExactLoginOrIdAndSelectsOnlyIntoAnEmptySelection) {
  StoreFolder f;
  AccountStore s;
  s.protector = f.protector();
  s.accounts = {account("a", "Hero"), account("b", "other")};
  s.accounts[0].note = "keep";
  s.accounts[0].profile = "dx9";
  s.accounts[0].nick = "Old";
  s.accounts[0].class_name = "archer";
  s.accounts[0].last_used = 42;

  // Same login, empty nick and class: only login and secret change.
  EXPECT_EQ(upsert_account(s, input("", "Hero"), " Hero ", kSecret).value(), "a");
  EXPECT_EQ(s.accounts[0].nick, "Old");
  EXPECT_EQ(s.accounts[0].class_name, "archer");
  EXPECT_TRUE(s.accounts[0].signed_in());
  // By id, with a new nick: the login the server spelled replaces the old one.
  EXPECT_EQ(upsert_account(s, input("a", "x", " New ", ""), "HERO-server", kSecret).value(), "a");
  EXPECT_EQ(s.accounts[0].login, "HERO-server");
  EXPECT_EQ(s.accounts[0].nick, "New");
  // A non-empty nick overwrites the class too, even with an empty one, so "archer" is lost here.
  // With both empty, as in the first update, both were kept.
  EXPECT_EQ(s.accounts[0].class_name, "");
  EXPECT_EQ(s.accounts[0].note, "keep");
  EXPECT_EQ(s.accounts[0].profile, "dx9");
  EXPECT_EQ(s.accounts[0].last_used, 42u);
  EXPECT_TRUE(s.selected.empty()) << "updating an account does not select it";

  // Letter case matters: "OTHER" is a new account, selected because nothing was.
  AccountInput fresh = input("", "OTHER", "Nk", "cleric");
  fresh.note = "n";
  fresh.profile = "p";
  std::string id = upsert_account(s, fresh, "OTHER", kSecret).value();
  ASSERT_EQ(s.accounts.size(), 3u);
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(s.selected, (std::vector<std::string>{id}));
  // Looked at before the next upsert, which adds an account: a growing vector may move its
  // elements and leave this pointer dangling.
  const Account* added = find_account(s, id);
  EXPECT_EQ(added->note, "n");
  EXPECT_EQ(added->profile, "p");
  EXPECT_EQ(added->class_name, "cleric");
  EXPECT_EQ(added->last_used, 0u);
  std::string second = upsert_account(s, input("", "third"), "third", kSecret).value();
  EXPECT_EQ(s.selected, (std::vector<std::string>{id})) << "a selection is kept";
  EXPECT_NE(second, id);
}

// With an unusable key file a sign-in is never stored as if it had worked. The key is replaced
// only when no other account's stored secret depends on it.
TEST(AccountOps, UpsertWithAnUnusableKeyFailsOrReplacesTheKeyOnlyWhenNothingDependsOnIt) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: the key file; Windows protects secrets with DPAPI";
#else
  // The mode is set to 0600 so that the content alone makes the key unusable, not its permissions.
  auto unusable_key = [](const StoreFolder& f) {
    write_text(f.dir.path() / "keys" / "secret.key", "short");
    fs::permissions(f.dir.path() / "keys" / "secret.key", fs::perms(0600));
  };
  {
    StoreFolder f;
    unusable_key(f);
    AccountStore s;
    s.protector = f.protector();
    // Account "a" holds a secret that depends on the old key. Replacing the key would lose it for
    // good, so both a new account and a sign-in to "b" are refused.
    s.accounts = {account("a", "alt", "dpapi:c2VhbGVkIGJ5IHRoZSBvbGQga2V5"), account("b", "hero")};
    std::string before = accounts_file_text(s);
    auto added = upsert_account(s, input("", "new"), "new", kSecret);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), "err.write|" + (f.dir.path() / "keys" / "secret.key").string());
    auto again = upsert_account(s, input("b", "hero"), "hero", kSecret);
    ASSERT_FALSE(again);
    EXPECT_EQ(accounts_file_text(s), before) << "nothing is stored";
    EXPECT_EQ(read_text(f.dir.path() / "keys" / "secret.key"), "short");
  }
  {
    // The only stored secret is the one being replaced by this sign-in.
    StoreFolder f;
    unusable_key(f);
    AccountStore s;
    s.protector = f.protector();
    s.accounts = {account("a", "hero", "dpapi:c2VhbGVkIGJ5IHRoZSBvbGQga2V5"), account("b", "alt")};
    auto id = upsert_account(s, input("", "hero"), "hero", kSecret);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, "a");
    EXPECT_EQ(read_secret(s, "a"), kSecret);
    // The old key is moved aside rather than deleted, like a broken accounts file.
    EXPECT_EQ(read_text(f.dir.path() / "keys" / "secret.key.broken"), "short");
  }
#endif
}

TEST(AccountOps, LocalEditKeepsTheLoginOfASignedInAccount) {
  AccountStore s;
  s.accounts = {account("a", "hero", "dpapi:AAAA"), account("b", "alt")};
  AccountInput edit = input("a", " renamed ", "  Nick ", " mage ");
  edit.note = " note ";
  edit.profile = "vulkan";
  edit_account(s, edit);
  // The login of a signed-in account belongs to its session, so the edit skips it without an error
  // while the other fields change.
  EXPECT_EQ(s.accounts[0].login, "hero");
  EXPECT_EQ(s.accounts[0].nick, "Nick");
  // Only login and nick are trimmed; class and note keep their spaces.
  EXPECT_EQ(s.accounts[0].class_name, " mage ");
  EXPECT_EQ(s.accounts[0].note, " note ");
  EXPECT_EQ(s.accounts[0].profile, "vulkan");
  s.accounts[0].device.clear();  // signed out
  edit_account(s, edit);
  EXPECT_EQ(s.accounts[0].login, "renamed");
  // An unknown id changes nothing and adds no account, unlike an upsert.
  edit_account(s, input("unknown", "x", "y"));
  EXPECT_EQ(s.accounts[1].login, "alt");
  EXPECT_EQ(s.accounts.size(), 2u);
}

TEST(AccountInputDecoding, EightFieldsWithOptionalPasswordAndCaptcha) {
  // The valid base object: each case below copies it and spoils or removes a member, so an error
  // can come only from that change.
  Json full = {{"id", "a"},   {"login", "l"},   {"nick", "n"},      {"class", "c"},
               {"note", "t"}, {"profile", "p"}, {"password", "pw"}, {"captcha", nullptr}};
  auto in = account_input_from_json(full);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->class_name, "c");
  EXPECT_EQ(in->password, std::optional<std::string>("pw"));
  EXPECT_FALSE(in->captcha);

  struct Case {
    const char* name;
    Json value;
    std::string error;  // empty: accepted
  } cases[] = {
      {"null and missing secrets",
       [&] {
         Json j = full;
         j["password"] = nullptr;
         j.erase("captcha");
         return j;
       }(),
       ""},
      {"missing login",
       [&] {
         Json j = full;
         j.erase("login");
         return j;
       }(),
       "missing field `login`"},
      {"number nick",
       [&] {
         Json j = full;
         j["nick"] = 5;
         return j;
       }(),
       "invalid type: integer `5`, expected a string for `nick`"},
      {"number password",
       [&] {
         Json j = full;
         // The message for a wrong nick quotes the value `5`, but this one names just the type,
         // which keeps a password out of error texts.
         j["password"] = 918273;
         return j;
       }(),
       "invalid type: integer, expected a string or null for `password`"},
      {"not an object", Json::array(), "invalid type: sequence, expected a map for `account`"},
  };
  for (const auto& c : cases) {
    auto r = account_input_from_json(c.value);
    EXPECT_EQ(r.ok(), c.error.empty()) << c.name;
    if (!r) {
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace tl::net
