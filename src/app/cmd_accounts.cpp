// Commands of the saved accounts: accounts_list, accounts_reorder, accounts_select,
// account_delete and the local edit of account_save. Each change is saved while the store's lock
// is held; the lock is released before anything is sent to the account server.

#include "app/command_table.hpp"
#include "base/strings.hpp"
#include "net/account_store.hpp"

namespace tl::app {

namespace {

using net::AccountStore;

fs::path accounts_file(const AppState& state) {
  return net::accounts_path(state.paths()->data_dir);
}

// Applies `change` to the store and saves it, all under the store's lock. A save failure gives
// the system's text; the change stays in memory either way.
template <class Change>
Result<Json> change_and_save(AppState& state, Change&& change, bool views = true) {
  fs::path file = accounts_file(state);
  return state.accounts.with([&](AccountStore& store) -> Result<Json> {
    change(store);
    if (auto st = net::save_accounts(store, file); !st) return st.take_error();
    return views ? net::account_views(store) : Json(nullptr);
  });
}

// Ends the server session of an account the player deleted while it was signed in. The account
// server protocol is not part of the launcher yet, so there is no request to send and the secret
// is simply dropped; the protocol work gives this hook its sign-out request (whose outcome, like
// a failure to build the authentication client, is ignored).
void end_server_session_of_deleted_account(const AppState&, const std::string& secret) {
  (void)secret;
}

Result<Json> accounts_list(AppState& state, const Json&) {
  return state.accounts.with([](const AccountStore& store) { return net::account_views(store); });
}

Result<Json> accounts_reorder(AppState& state, const Json& args) {
  auto order = json_strings(args, "order");
  if (!order) return order.take_error();
  return change_and_save(state, [&](AccountStore& s) { net::reorder_accounts(s, *order); });
}

Result<Json> accounts_select(AppState& state, const Json& args) {
  auto ids = json_strings(args, "ids");
  if (!ids) return ids.take_error();
  return change_and_save(
      state, [&](AccountStore& s) { net::select_accounts(s, *ids); }, false);
}

Result<Json> account_delete(AppState& state, const Json& args) {
  auto id = json_string(args, "id");
  if (!id) return id.take_error();
  std::string secret;
  auto removed =
      change_and_save(state, [&](AccountStore& s) { secret = net::remove_account(s, *id); });
  if (!removed) return removed;
  if (!secret.empty()) end_server_session_of_deleted_account(state, secret);
  return removed;
}

Result<Json> account_save(AppState& state, const Json& args) {
  const Json* arg = json_member(args, "account");
  if (arg == nullptr) return plain_error("missing field `account`");
  auto input = net::account_input_from_json(*arg);
  if (!input) return input.take_error();
  input->login = trim_copy(input->login);
  if (input->login.empty()) return key_error("err.needLogin");
  if (input->password && !input->password->empty()) {
    // Signing in needs the account server protocol, which this build does not have yet.
    return plain_error("signing in to an account is not available in this version yet");
  }
  auto views = change_and_save(state, [&](AccountStore& s) { net::edit_account(s, *input); });
  if (!views) return views;
  Json result = Json::object();
  result["accounts"] = std::move(*views);
  result["challenge"] = nullptr;
  return result;
}

}  // namespace

void add_accounts_commands(CommandTable& table) {
  table.add("accounts_list", accounts_list);
  table.add("accounts_reorder", accounts_reorder);
  table.add("accounts_select", accounts_select);
  table.add("account_delete", account_delete);
  table.add("account_save", account_save);
}

}  // namespace tl::app
