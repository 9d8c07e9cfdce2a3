// Commands of the saved accounts: accounts_list, accounts_reorder, accounts_select,
// account_delete, account_save (local edit and sign-in), account_verify, account_roles and
// account_sign_out. Each change is saved while the store's lock is held; the lock is released
// before anything is sent to the account server.

#include "app/command_table.hpp"
#include "base/strings.hpp"
#include "net/account_store.hpp"
#include "net/auth_account.hpp"
#include "net/auth_signin.hpp"

namespace tl::app {

namespace {

using net::AccountStore;

// Worked out anew for each command, because the folders record can be replaced while the launcher
// runs.
fs::path accounts_file(const AppState& state) {
  return net::accounts_path(state.paths()->data_dir);
}

// The pieces of the state the account protocol works with, for one command.
net::AuthScope auth_scope(AppState& state) {
  // The lambda returns the server settings by value, so the command works on its own copy and does
  // not hold the config during a request.
  return net::AuthScope{
      .server = state.config.with([](const Config& c) { return c.server; }),
      .routes = state.routes,
      .accounts = state.accounts,
      .accounts_file = accounts_file(state),
      .pending = state.auth.pending,
      .env = net::process_client_environment(),
  };
}

// Applies `change` to the store and saves it, all under the store's lock. A save failure gives
// the system's text; the change stays in memory either way.
template <class Change>
Result<Json> change_and_save(AppState& state, Change&& change, bool views = true) {
  fs::path file = accounts_file(state);
  // The views are built under the same lock as the change and the save, so the answer shows
  // exactly the state that was saved. With `views` false, success answers null.
  return state.accounts.with([&](AccountStore& store) -> Result<Json> {
    change(store);
    if (auto st = net::save_accounts(store, file); !st) return st.take_error();
    return views ? net::account_views(store) : Json(nullptr);
  });
}

Result<Json> accounts_list(AppState& state, const Json&) {
  return state.accounts.with([](const AccountStore& store) { return net::account_views(store); });
}

// The arguments are read before the store is touched, so a malformed list changes nothing.
Result<Json> accounts_reorder(AppState& state, const Json& args) {
  auto order = json_strings(args, "order");
  if (!order) return order.take_error();
  return change_and_save(state, [&](AccountStore& s) { net::reorder_accounts(s, *order); });
}

// Passes false for `views`: the caller gets null instead of a fresh account list.
Result<Json> accounts_select(AppState& state, const Json& args) {
  auto ids = json_strings(args, "ids");
  if (!ids) return ids.take_error();
  return change_and_save(
      state, [&](AccountStore& s) { net::select_accounts(s, *ids); }, false);
}

// remove_account hands back the secret of the removed account. It is carried out of the locked
// section in a local, so the session is ended with the lock released.
Result<Json> account_delete(AppState& state, const Json& args) {
  auto id = json_string(args, "id");
  if (!id) return id.take_error();
  std::string secret;
  auto removed =
      change_and_save(state, [&](AccountStore& s) { secret = net::remove_account(s, *id); });
  // A failed save returns here, so the session is ended only once the removal is on disk.
  if (!removed) return removed;
  // An empty secret means there is no session to end.
  if (!secret.empty()) {
    net::AuthScope scope = auth_scope(state);
    net::end_session(scope.server, scope.routes, scope.env, secret);
  }
  return removed;
}

// The ticket is what account_verify expects back, together with the code.
Json challenge_view(const net::Challenge& challenge, const std::string& login) {
  Json view = Json::object();
  view["ticket"] = challenge.ticket;
  view["reason"] = challenge.reason;
  view["login"] = login;
  return view;
}

// A non-empty password means signing in through the server; a missing or empty one means a local
// edit. Both ways answer with the same two fields, "accounts" and "challenge", the latter null
// when no further step is needed.
Result<Json> account_save(AppState& state, const Json& args) {
  const Json* arg = json_member(args, "account");
  if (arg == nullptr) return plain_error("missing field `account`");
  auto input = net::account_input_from_json(*arg);
  if (!input) return input.take_error();
  // Trimmed before the test, so a login made only of blanks counts as empty and gives
  // err.needLogin.
  input->login = trim_copy(input->login);
  if (input->login.empty()) return key_error("err.needLogin");
  Json result = Json::object();
  if (input->password && !input->password->empty()) {
    net::AuthScope scope = auth_scope(state);
    // `input` is moved away here; the login for the challenge is therefore taken from the sign-in
    // result below.
    auto signed_in = net::sign_in(scope, std::move(*input));
    if (!signed_in) return signed_in.take_error();
    result["accounts"] = std::move(signed_in->accounts);
    result["challenge"] = signed_in->challenge
                              ? challenge_view(*signed_in->challenge, signed_in->login)
                              : Json(nullptr);
    return result;
  }
  // The account list is built inside change_and_save and wrapped here, since this command answers
  // an object, not the bare list.
  auto views = change_and_save(state, [&](AccountStore& s) { net::edit_account(s, *input); });
  if (!views) return views;
  result["accounts"] = std::move(*views);
  result["challenge"] = nullptr;
  return result;
}

// Both arguments are checked before the scope is built, so an incomplete request never reaches
// verify_code.
Result<Json> account_verify(AppState& state, const Json& args) {
  auto ticket = json_string(args, "ticket");
  if (!ticket) return ticket.take_error();
  auto code = json_string(args, "code");
  if (!code) return code.take_error();
  net::AuthScope scope = auth_scope(state);
  return net::verify_code(scope, *ticket, *code);
}

// The roles come back as records and are turned into JSON only on success; an error is passed on
// as it is.
Result<Json> account_roles(AppState& state, const Json& args) {
  auto id = json_string(args, "id");
  if (!id) return id.take_error();
  net::AuthScope scope = auth_scope(state);
  auto roles = net::account_roles(scope, *id);
  if (!roles) return roles.take_error();
  return net::role_views(*roles);
}

Result<Json> account_sign_out(AppState& state, const Json& args) {
  auto id = json_string(args, "id");
  if (!id) return id.take_error();
  net::AuthScope scope = auth_scope(state);
  return net::account_sign_out(scope, *id);
}

}  // namespace

// These names are what dispatch looks up. Only accounts_list is registered as a reader, as it just
// builds views; the others take the default access of `add`.
void add_accounts_commands(CommandTable& table) {
  table.add("accounts_list", accounts_list, Access::kReads);
  table.add("accounts_reorder", accounts_reorder);
  table.add("accounts_select", accounts_select);
  table.add("account_delete", account_delete);
  table.add("account_save", account_save);
  table.add("account_verify", account_verify);
  table.add("account_roles", account_roles);
  table.add("account_sign_out", account_sign_out);
}

}  // namespace tl::app
