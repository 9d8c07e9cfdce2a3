/*
 * Keeps the saved accounts in memory and in a JSON file. Loading reads the file leniently, repairs
 * what it must and writes the result back only when something changed; saving turns the whole
 * store into text and replaces the file. The other operations change the store in memory alone, so
 * a caller that wants a change to last saves afterwards, under the same lock. Session secrets pass
 * through the store's protector: they are sealed when a sign-in is stored and opened only when
 * read or taken.
 */
#include "net/account_store.hpp"

#include <algorithm>
#include <iostream>

#include "base/crypto.hpp"
#include "base/files.hpp"
#include "base/strings.hpp"
#include "platform/files.hpp"

namespace tl::net {

namespace {

// An installation id of this many bytes or fewer is replaced at load.
constexpr std::size_t kShortInstallId = 15;

// Permission bits that let another user read or change a file.
constexpr fs::perms kOthersMayUse = fs::perms::group_all | fs::perms::others_all;

// A missing member and one of another type look the same to the caller, so one damaged field costs
// only itself and not the whole record.
std::string string_or_empty(const Json& object, std::string_view key) {
  const Json* v = json_member(object, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

std::uint64_t u64_or_zero(const Json& object, std::string_view key) {
  const Json* v = json_member(object, key);
  if (v == nullptr) return 0;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  // Negative and fractional numbers read as 0: -5 fails the sign test, and 1.5 is no integer at
  // all.
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return v->get<std::uint64_t>();
  return 0;
}

Account account_from_json(const Json& object) {
  Account a;
  a.id = string_or_empty(object, "id");
  a.login = string_or_empty(object, "login");
  a.nick = string_or_empty(object, "nick");
  a.device = string_or_empty(object, "device");
  a.note = string_or_empty(object, "note");
  a.profile = string_or_empty(object, "profile");
  a.class_name = string_or_empty(object, "class");
  a.last_used = u64_or_zero(object, "lastUsed");
  return a;
}

// A session secret in the clear from an older file: any value but null or an empty text.
bool holds_plain_secret(const Json& object) {
  // The type does not matter: a number or an object counts as a secret too, so that the file gets
  // rewritten without it.
  const Json* v = json_member(object, "secret");
  if (v == nullptr || v->is_null()) return false;
  return !(v->is_string() && v->get<std::string>().empty());
}

// Fills `store` from a parsed file; returns true when the store differs from the file because a
// plain secret was dropped.
bool read_store(const Json& root, AccountStore& store) {
  bool dropped_secret = false;
  store.install_id = string_or_empty(root, "installId");
  if (const Json* selected = json_member(root, "selected"); selected && selected->is_array()) {
    for (const Json& id : *selected) {
      if (id.is_string()) store.selected.push_back(id.get<std::string>());
    }
  }
  if (const Json* accounts = json_member(root, "accounts"); accounts && accounts->is_array()) {
    for (const Json& item : *accounts) {
      if (!item.is_object()) continue;
      // account_from_json does not read `secret`, so the record is already free of it. The flag
      // makes load_accounts rewrite the file; without that the plain text would stay on disk. It
      // stays true once one item has set it.
      dropped_secret = holds_plain_secret(item) || dropped_secret;
      store.accounts.push_back(account_from_json(item));
    }
  }
  return dropped_secret;
}

// Moves an unusable accounts file out of the way so that the fresh store does not destroy it.
bool move_aside(const fs::path& file, const std::string& reason) {
  fs::path broken = file;
  broken += ".broken";
  std::error_code ec;
  // The rename replaces a .broken file left by an earlier failure, so only the latest one is kept.
  fs::rename(file, broken, ec);
  if (ec) {
    std::cerr << "accounts.json is not usable (" << reason << ") and could not be moved aside ("
              << error_text(ec) << "); it is left in place\n";
    return false;
  }
  std::cerr << "accounts.json is not usable (" << reason << "); kept as accounts.json.broken, "
            << "starting with an empty account list\n";
  return true;
}

// The JSON type of a value without the value itself (for arguments that may hold a secret).
std::string type_name(const Json& value) {
  // Strings and null fall to the default and are called "value"; optional_text accepts both before
  // it would ask for a name.
  switch (value.type()) {
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// A string-or-null member; a missing member counts as null. The error never shows the value.
Result<std::optional<std::string>> optional_text(const Json& object, std::string_view key) {
  const Json* v = json_member(object, key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>();
  if (v->is_string()) return std::optional<std::string>(v->get<std::string>());
  return plain_error("invalid type: " + type_name(*v) + ", expected a string or null for `" +
                     std::string(key) + "`");
}

}  // namespace

Result<AccountInput> account_input_from_json(const Json& value) {
  if (!value.is_object()) {
    return plain_error("invalid type: " + describe_json(value) + ", expected a map for `account`");
  }
  AccountInput in;
  // Pairs each JSON key with the member it fills; the key "class" goes to `class_name`. Reading
  // stops at the first failure, so with several bad members the earliest in this order decides the
  // error.
  struct Field {
    const char* key;
    std::string* target;
  } fields[] = {{"id", &in.id},     {"login", &in.login},
                {"nick", &in.nick}, {"class", &in.class_name},
                {"note", &in.note}, {"profile", &in.profile}};
  for (const Field& f : fields) {
    auto text = json_string(value, f.key);
    if (!text) return text.take_error();
    *f.target = std::move(*text);
  }
  auto password = optional_text(value, "password");
  if (!password) return password.take_error();
  in.password = std::move(*password);
  auto captcha = optional_text(value, "captcha");
  if (!captcha) return captcha.take_error();
  in.captcha = std::move(*captcha);
  return in;
}

fs::path accounts_path(const fs::path& data_dir) {
  return data_dir / "data" / "accounts.json";
}

AccountStore load_accounts(const fs::path& file, SecretProtector protector) {
  AccountStore store;
  store.protector = std::move(protector);
  // Two conditions for the save at the end: `changed` means the store differs from the file, and
  // `may_write` turns false only when an unusable file could not be moved aside, because saving
  // would then destroy it.
  bool changed = false;
  bool may_write = true;

  std::error_code ec;
  // The path itself is examined without following a symbolic link. A link, even a dangling one,
  // therefore counts as existing, but it is not a regular file and the mode change below passes it
  // by.
  auto status = fs::symlink_status(file, ec);
  bool exists = fs::exists(status);
  // A file an older launcher left readable by others is narrowed to this user at once, whether
  // or not it is rewritten now (and before it is possibly set aside).
  if (fs::is_regular_file(status) && (status.permissions() & kOthersMayUse) != fs::perms::none) {
    (void)platform::set_mode(file, 0600);
  }
  if (exists) {
    auto text = read_file(file);
    Result<Json> parsed = text ? parse_json(*text) : Result<Json>(text.take_error());
    if (parsed && parsed->is_object()) {
      changed = read_store(*parsed, store);
    } else {
      may_write =
          move_aside(file, parsed ? "the top level is not an object" : parsed.error().wire());
    }
  }

  // After a missing or unusable file the id is empty, and 0 <= 15, so a new one is made and a
  // first start writes the file. A UUID text has 36 characters and is kept on later starts.
  if (store.install_id.size() <= kShortInstallId) {
    // Without random bytes the id stays as it is (the next start tries again).
    if (auto id = uuid_v4()) {
      store.install_id = std::move(*id);
      changed = true;
    }
  }
  if (changed && may_write) {
    if (auto st = save_accounts(store, file); !st) {
      std::cerr << "accounts.json could not be written: " << st.error() << "\n";
    }
  }
  return store;
}

std::string accounts_file_text(const AccountStore& store) {
  Json root = Json::object();
  root["installId"] = store.install_id;
  // Set to an array before the loop so that an empty selection is written as [] and not as null.
  root["selected"] = Json::array();
  for (const auto& id : store.selected) root["selected"].push_back(id);
  Json list = Json::array();
  for (const Account& a : store.accounts) {
    Json item = Json::object();
    item["id"] = a.id;
    item["login"] = a.login;
    item["nick"] = a.nick;
    // A signed-out account gets no `device` key; at load the missing key reads as empty text, so
    // the state survives the round trip.
    if (!a.device.empty()) item["device"] = a.device;
    item["note"] = a.note;
    item["profile"] = a.profile;
    item["class"] = a.class_name;
    item["lastUsed"] = a.last_used;
    list.push_back(std::move(item));
  }
  root["accounts"] = std::move(list);
  return dump_json(root, 2);
}

Status save_accounts(const AccountStore& store, const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return plain_error(error_text(ec));
  fs::path tmp = file;
  // The temporary file, accounts.json.tmp for accounts.json, lies in the same folder, so the
  // rename stays within one file system.
  tmp += ".tmp";
  return write_private_file_atomic(file, accounts_file_text(store), tmp);
}

namespace {

// `Store` is deduced with or without const, so one search serves both overloads and the result is
// const exactly when the store is. The pointer leads into the vector: adding, removing or
// reordering accounts invalidates it.
template <class Store>
auto* find_in(Store& store, std::string_view id) {
  auto it = std::find_if(store.accounts.begin(), store.accounts.end(),
                         [&](const Account& a) { return a.id == id; });
  return it == store.accounts.end() ? nullptr : &*it;
}

}  // namespace

Account* find_account(AccountStore& store, std::string_view id) {
  return find_in(store, id);
}

const Account* find_account(const AccountStore& store, std::string_view id) {
  return find_in(store, id);
}

std::string read_secret(const AccountStore& store, std::string_view id) {
  const Account* a = find_account(store, id);
  if (a == nullptr || a->device.empty()) return {};
  return store.protector.unprotect(a->device);
}

std::string take_secret(AccountStore& store, std::string_view id) {
  Account* a = find_account(store, id);
  if (a == nullptr) return {};
  std::string secret = a->device.empty() ? std::string() : store.protector.unprotect(a->device);
  // Cleared even when the protector could not open the secret, so an empty return does not prove
  // that the account was signed out before.
  a->device.clear();
  return secret;
}

Result<std::string> upsert_account(AccountStore& store, const AccountInput& input,
                                   std::string_view login, std::string_view secret) {
  std::string trimmed = trim_copy(login);
  // Both tests are made on each account in turn, so position decides: for id "b" and login "x", an
  // account with login "x" that stands before the one with id "b" is updated. Logins are compared
  // with letter case.
  auto target = std::find_if(store.accounts.begin(), store.accounts.end(), [&](const Account& a) {
    return (!input.id.empty() && a.id == input.id) || a.login == trimmed;
  });
  // The key may be replaced only when no stored secret needs it: the one of the account being
  // updated is about to be replaced anyway.
  const Account* updating = target == store.accounts.end() ? nullptr : &*target;
  // The account being updated is left out by address. If it is the only one signed in, the key may
  // be replaced; if a second account is signed in, the key is kept, since a new one could not open
  // that secret.
  bool key_in_use = std::any_of(store.accounts.begin(), store.accounts.end(),
                                [&](const Account& a) { return &a != updating && a.signed_in(); });
  auto sealed =
      store.protector.seal(secret, key_in_use ? UnusableKey::kKeep : UnusableKey::kReplace);
  if (!sealed) return sealed.take_error();

  // Nothing has been added or removed since the search, so `target` is still valid here.
  if (target != store.accounts.end()) {
    Account& a = *target;
    a.login = trimmed;
    a.device = std::move(*sealed);
    // Nick and class describe one character and change together: with both empty the old pair
    // stays, while a class without a nick clears the old nick. Note and profile of an existing
    // account are not touched by a sign-in.
    if (!input.nick.empty() || !input.class_name.empty()) {
      a.nick = trim_copy(input.nick);
      a.class_name = input.class_name;
    }
    return a.id;
  }
  // The id is obtained before the store is touched, so a failure here leaves nothing half added.
  auto id = uuid_v4();
  if (!id) return id.take_error();
  Account fresh;
  fresh.id = std::move(*id);
  fresh.login = trimmed;
  fresh.nick = trim_copy(input.nick);
  fresh.device = std::move(*sealed);
  fresh.note = input.note;
  fresh.profile = input.profile;
  fresh.class_name = input.class_name;
  store.accounts.push_back(fresh);
  if (store.selected.empty()) store.selected = {fresh.id};
  return fresh.id;
}

Json account_views(const AccountStore& store) {
  Json views = Json::array();
  for (const Account& a : store.accounts) {
    Json v = Json::object();
    v["id"] = a.id;
    v["login"] = a.login;
    v["nick"] = a.nick;
    v["note"] = a.note;
    v["profile"] = a.profile;
    v["class"] = a.class_name;
    // Tells only that a protected secret is stored. It is not opened here, so the flag can be true
    // for a secret that read_secret cannot open.
    v["signedIn"] = a.signed_in();
    v["lastUsed"] = a.last_used;
    views.push_back(std::move(v));
  }
  return views;
}

void reorder_accounts(AccountStore& store, const std::vector<std::string>& order) {
  // The records are moved out, not copied, so the store's list must not be used until it is
  // assigned again at the end.
  std::vector<Account> rest = std::move(store.accounts);
  std::vector<Account> ordered;
  ordered.reserve(rest.size());
  for (const std::string& id : order) {
    auto it = std::find_if(rest.begin(), rest.end(), [&](const Account& a) { return a.id == id; });
    if (it == rest.end()) continue;
    ordered.push_back(std::move(*it));
    // Erasing the match is what makes a repeated id find nothing. Accounts a, b, c with the order
    // c, x, c, a become c, a, b.
    rest.erase(it);
  }
  for (Account& a : rest) ordered.push_back(std::move(a));
  store.accounts = std::move(ordered);
}

void select_accounts(AccountStore& store, const std::vector<std::string>& ids) {
  // The result is built apart and assigned last, so `ids` may even be the store's own selection.
  std::vector<std::string> kept;
  for (const std::string& id : ids) {
    if (find_account(store, id) != nullptr) kept.push_back(id);
  }
  store.selected = std::move(kept);
}

std::string remove_account(AccountStore& store, std::string_view id) {
  // The secret has to be taken first, because it is stored in the record that the next step
  // erases.
  std::string secret = take_secret(store, id);
  std::erase_if(store.accounts, [&](const Account& a) { return a.id == id; });
  std::erase_if(store.selected, [&](const std::string& s) { return s == id; });
  return secret;
}

void edit_account(AccountStore& store, const AccountInput& input) {
  Account* a = find_account(store, input.id);
  if (a == nullptr) return;
  // The stored secret belongs to the login it was obtained for, so the login is fixed while one is
  // held.
  if (!a->signed_in()) a->login = trim_copy(input.login);
  // Unlike in upsert_account, an empty nick or class here clears the old value.
  a->nick = trim_copy(input.nick);
  a->class_name = input.class_name;
  a->note = input.note;
  a->profile = input.profile;
}

}  // namespace tl::net
