/*
 * Starts the game client once for each requested account and reports what became of each attempt.
 * run_launch needs a manifest, has the launch prepared, then hands it to a Batch, which fetches a
 * game token per account, builds the arguments and starts the client from the held executable. The
 * account list moves into the outcome at the start, so removed secrets and last-used times travel
 * back with it. The final step decides whether the collected failures are a result or an error.
 */
#include "game/launch.hpp"

#include <chrono>
#include <thread>

#include "base/files.hpp"
#include "base/strings.hpp"
#include "game/launch_args.hpp"
#include "net/auth_tokens.hpp"
#include "net/clients.hpp"
#include "platform/client_start.hpp"

namespace tl::game {

namespace {

// The variables DXVK reads, when it is in use: its log folder is created first; when that fails
// it is told not to log.
std::vector<std::pair<std::string, std::string>> dxvk_variables(const fs::path& data_dir) {
  fs::path logs = data_dir / "logs" / "graphics";
  std::error_code ec;
  fs::create_directories(logs, ec);
  if (ec || !is_folder(logs)) return {{"DXVK_LOG_LEVEL", "none"}};
  return {{"DXVK_LOG_LEVEL", "info"}, {"DXVK_LOG_PATH", path_text(logs)}};
}

// Keeps references to the context and the prepared launch, so both must outlive it. After
// construction the accounts are in `outcome_`, and the context's list must not be used. Working
// directory and environment are set once; only the arguments change per client.
class Batch {
 public:
  Batch(LaunchContext& context, PreparedLaunch& prepared) : context_(context), prepared_(prepared) {
    outcome_.accounts = std::move(context_.accounts);
    command_.cwd = prepared_.working_dir;
    command_.env = context_.client_vars;
    if (prepared_.dxvk) {
      for (auto& var : dxvk_variables(context_.data_dir)) command_.env.push_back(std::move(var));
    }
  }

  // Runs every account; an error fails the whole call.
  Status run() {
    const std::vector<std::string>& ids = prepared_.ids;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // Waits between accounts, not before the first: three accounts at 500 ms wait twice. The
      // wait also follows an account that failed.
      if (i > 0 && context_.settings.multi_delay_ms != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(context_.settings.multi_delay_ms));
      }
      auto next = one_account(ids[i]);
      // An error discards the outcome and fails the call; false ends the loop but keeps what was
      // collected so far.
      if (!next) return next.take_error();
      if (!*next) break;
    }
    return ok_status();
  }

  // Moves the outcome out, so it is called once, after run().
  LaunchOutcome take() { return std::move(outcome_); }

 private:
  // True to go on with the next account, false to end the batch.
  Result<bool> one_account(const std::string& id) {
    // Argument order is profile, login, then extra. An empty id skips the login part, and the
    // client starts without an account.
    std::vector<std::string> args = split_words(prepared_.profile.args);
    std::string login;
    std::string nick;
    if (!id.empty()) {
      net::Account* account = net::find_account(outcome_.accounts, id);
      if (account == nullptr) {
        outcome_.failed.push_back(plain_error(id));
        return true;
      }
      login = account->login;
      nick = account->nick;
      std::string secret = net::read_secret(outcome_.accounts, id);
      // An account without a stored secret is treated like a revoked one, and no token is
      // requested.
      if (secret.empty()) {
        signed_out(id, login);
        return true;
      }
      // One client serves the whole batch. context.routes must be set by the time an account with
      // a secret gets here.
      if (!auth_) {
        auto built = net::build_auth_client(context_.server, *context_.routes, context_.client_env);
        if (!built) return built.take_error();
        auth_ = std::move(*built);
      }
      auto answer = net::request_game_token(*auth_, *context_.routes, secret);
      if (!answer) {
        if (answer.error().is("err.auth.revoked")) {
          (void)net::take_secret(outcome_.accounts, id);
          signed_out(id, login);
          return true;
        }
        // With nothing started yet, the error fails the whole call. Once a client runs, it is
        // recorded instead, so that client is still reported: if the first of three accounts
        // starts and the second gets no token, the outcome has one started and one failed, and the
        // third is not tried.
        if (outcome_.started.empty()) return answer.take_error();
        outcome_.failed.push_back(answer.error());
        return false;
      }
      // The server wants a confirmation first. The batch ends here, and clients already started
      // stay in the outcome beside the challenge.
      if (answer->challenge) {
        outcome_.challenge = LaunchChallenge{*answer->challenge, login, id};
        return false;
      }
      for (std::string& word :
           login_arguments(context_.settings.login_args, login, answer->token, nick)) {
        args.push_back(std::move(word));
      }
    }
    if (!trim(context_.settings.extra_args).empty()) {
      for (std::string& word : split_words(context_.settings.extra_args)) {
        args.push_back(std::move(word));
      }
    }
    return start(id, login, nick, std::move(args));
  }

  Result<bool> start(const std::string& id, const std::string& login, const std::string& nick,
                     std::vector<std::string> args) {
    // The file that was checked is started; a write into it or another file renamed over it
    // since then (or while it started) stops the batch.
    auto modified = [&]() -> Result<bool> {
      // Same rule as for a failed token request: an error for the call while nothing has started,
      // otherwise a recorded failure that ends the batch.
      Error error = key_error("err.clientModified", prepared_.exe_rel);
      if (outcome_.started.empty()) return error;
      outcome_.failed.push_back(std::move(error));
      return false;
    };
    if (!prepared_.held.unchanged()) return modified();
    command_.args = std::move(args);
    auto process = platform::start_client(prepared_.held, command_);
    if (!process) {
      // Checked again to tell a file changed during the start, which ends the batch, from an
      // ordinary start failure, which lets the next account go on.
      if (!prepared_.held.unchanged()) return modified();
      std::string label = login.empty() ? prepared_.exe.filename().string() : login;
      outcome_.failed.push_back(plain_error(label + ": " + error_text(process.error())));
      return true;
    }
    if (net::Account* account = net::find_account(outcome_.accounts, id)) {
      account->last_used = unix_now();
    }
    // The start time goes with the pid because the system may reuse a pid after its process ends.
    StartedClient started{id, login, nick, prepared_.exe,
                          ProcessIdentity{process->pid, process->start_time}};
    // The registry is optional. This comes before `started` is moved into the outcome, as it still
    // reads from it.
    if (context_.registry != nullptr) {
      context_.registry->add(RunningClient{started.process, id, login, nick, prepared_.exe});
    }
    outcome_.started.push_back(std::move(started));
    return true;
  }

  // Records the account twice: its id in `signed_out` and an error naming the login in `failed`.
  void signed_out(const std::string& id, const std::string& login) {
    outcome_.signed_out.push_back(id);
    outcome_.failed.push_back(key_error("err.auth.revoked", login));
  }

  LaunchContext& context_;
  PreparedLaunch& prepared_;
  platform::ClientCommand command_;
  std::optional<net::AuthClient> auth_;  // built on first use
  LaunchOutcome outcome_;
};

}  // namespace

Result<LaunchOutcome> run_launch(const LaunchRequest& request, LaunchContext context) {
  if (!context.manifest) return key_error("err.manifestUnavailable");
  auto prepared = prepare_launch(request, context.settings, context.game_dir, *context.manifest);
  if (!prepared) return prepared.take_error();

  Batch batch(context, *prepared);
  if (auto ran = batch.run(); !ran) return ran.take_error();
  LaunchOutcome outcome = batch.take();

  // One started client or a challenge makes the call a success, whatever else failed.
  if (!outcome.started.empty() || outcome.challenge) return outcome;
  // A lone sign-in failure is returned as itself so its key is not wrapped in "err.launchFailed".
  // Two signed-out accounts give two failures, skip this case and return the outcome below.
  if (outcome.failed.size() == 1 && outcome.failed.front().is_in("err.auth")) {
    return outcome.failed.front();
  }
  if (!outcome.signed_out.empty()) return outcome;
  return key_error("err.launchFailed", join(failure_texts(outcome), ", "));
}

std::vector<std::string> failure_texts(const LaunchOutcome& outcome) {
  std::vector<std::string> out;
  for (const Error& e : outcome.failed) out.push_back(e.wire());
  return out;
}

Json launch_result_json(const LaunchOutcome& outcome) {
  Json started = Json::array();
  for (const StartedClient& c : outcome.started) {
    Json item = Json::object();
    item["pid"] = c.process.pid;
    // Here "account" holds the login, while in the challenge object "account" holds the account id
    // and "login" the login.
    item["account"] = c.login;
    item["nick"] = c.nick;
    started.push_back(std::move(item));
  }
  Json result = Json::object();
  result["started"] = std::move(started);
  result["failed"] = failure_texts(outcome);
  result["signedOut"] = outcome.signed_out;
  if (outcome.challenge) {
    Json challenge = Json::object();
    challenge["ticket"] = outcome.challenge->challenge.ticket;
    // Any reason other than "newIp" is passed on as "newDevice", so the page sees just these two
    // values.
    challenge["reason"] = outcome.challenge->challenge.reason == "newIp" ? "newIp" : "newDevice";
    challenge["login"] = outcome.challenge->login;
    challenge["account"] = outcome.challenge->account_id;
    result["challenge"] = std::move(challenge);
  } else {
    // Written as null, so the member is present in every result.
    result["challenge"] = nullptr;
  }
  return result;
}

}  // namespace tl::game
