#pragma once
// The player's saved game accounts: the records, the file data/accounts.json and the operations
// other subsystems use (sign-in, launch, the game session pipe, the account commands).
//
// Threads: an AccountStore is a plain value. The application keeps one behind a single mutex;
// every operation below and the save run while the caller holds it, and never across a network
// request. Session secrets exist in plain text only in the return values of read_secret and
// take_secret and in the argument of upsert_account; they are never logged, put into an error or
// into a view.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "net/secret_protector.hpp"

namespace tl::net {

namespace fs = std::filesystem;

struct Account {
  std::string id;               // version-4 UUID, made when the account is first added
  std::string login;            // trimmed
  std::string nick;             // character to enter; empty: chosen in the game
  std::string device;           // the protected session secret ("dpapi:..."); empty: signed out
  std::string note;             // the player's free text
  std::string profile;          // launch profile id; may be empty
  std::string class_name;       // class of the chosen character; may be empty
  std::uint64_t last_used = 0;  // seconds since 1970 UTC of the last client start; 0: never

  bool signed_in() const { return !device.empty(); }
};

struct AccountStore {
  std::string install_id;             // random id of this installation, sent with sign-ins
  std::vector<std::string> selected;  // ids selected for launch, in order
  std::vector<Account> accounts;      // in the player's order
  SecretProtector protector;          // seals and opens `device` for this user (not stored)
};

// What the account editor sends: `id`, `login`, `nick`, `class`, `note`, `profile` (strings) and
// `password`, `captcha` (string or null; a missing one counts as null).
struct AccountInput {
  std::string id;
  std::string login;
  std::string nick;
  std::string class_name;
  std::string note;
  std::string profile;
  std::optional<std::string> password;
  std::optional<std::string> captcha;
};

// Decodes an AccountInput strictly; errors are the argument reader's plain messages
// ("missing field `login`"). The password never appears in an error.
Result<AccountInput> account_input_from_json(const Json& value);

// data/accounts.json below the launcher's data folder.
fs::path accounts_path(const fs::path& data_dir);

// Loads the store at start. Leniency: every key may be missing; a member of the wrong type reads
// as its default (strings empty, `lastUsed` 0, lists empty) and list items of the wrong type are
// skipped; unknown keys are dropped. A missing file, or one that cannot be read or parsed or whose
// top level is not an object, gives an empty store; an existing file of that kind is first moved
// aside as accounts.json.broken (when that fails it stays in place and is not overwritten now).
// A non-empty `secret` member is dropped; an `installId` of 15 bytes or fewer is replaced by a new
// UUID. A file that others may read is narrowed to mode 0600. When anything changed the store is
// saved at once; a save failure is only noted on standard error.
AccountStore load_accounts(const fs::path& file, SecretProtector protector = SecretProtector());

// Writes the whole store to `file` through `file`.tmp and a rename, creating the folder first.
// The file is readable by this user only (mode 0600). Failure: the system's error text; the store
// in memory is unchanged.
Status save_accounts(const AccountStore& store, const fs::path& file);

// The file text: two-space indentation, keys in the fixed order, `device` only when not empty.
std::string accounts_file_text(const AccountStore& store);

Account* find_account(AccountStore& store, std::string_view id);
const Account* find_account(const AccountStore& store, std::string_view id);

// The plain session secret of `id`; empty when the account is unknown, signed out or its secret
// cannot be opened. Never changes the store.
std::string read_secret(const AccountStore& store, std::string_view id);
// Like read_secret, and signs the account out (clears `device`). An unknown id changes nothing.
std::string take_secret(AccountStore& store, std::string_view id);

// Stores a completed sign-in: updates the first account whose id equals a non-empty `input.id` or
// whose login equals the trimmed `login` exactly, else appends a new account (selected alone when
// the selection is empty). Returns the account's id. The caller saves.
// The secret is sealed first; when that fails the store is unchanged and the error is the
// protector's ("err.write|" + key file). An unusable key file is replaced only while no other
// account holds a stored secret. A new account that cannot get a random id also changes nothing.
Result<std::string> upsert_account(AccountStore& store, const AccountInput& input,
                                   std::string_view login, std::string_view secret);

// The views the page receives, in store order: `id`, `login`, `nick`, `note`, `profile`, `class`,
// `signedIn`, `lastUsed`. Never the secret.
Json account_views(const AccountStore& store);

// The changes behind the account commands. The caller saves.
// Moves the accounts named by `order` to the front in that order (unknown and repeated ids are
// skipped); the others follow in their current order.
void reorder_accounts(AccountStore& store, const std::vector<std::string>& order);
// Replaces the selection by the ids of `ids` that name an account, in order, repeats kept.
void select_accounts(AccountStore& store, const std::vector<std::string>& ids);
// Removes every account with `id` and every occurrence of `id` in the selection. Returns the
// taken session secret (empty when it was signed out or unknown).
std::string remove_account(AccountStore& store, std::string_view id);
// The local edit of the account editor: for the account with `input.id`, the login changes only
// while it is signed out; nick (trimmed), class, note and profile are taken as given. An unknown
// id changes nothing. The login is trimmed here; the caller refuses one that is empty.
void edit_account(AccountStore& store, const AccountInput& input);

}  // namespace tl::net
