// Launch batches against a real signed release and the fixture account server: what each client
// is started with, the order and limits of a batch, and how revoked sessions, challenges and token
// failures shape the outcome.

#include <gtest/gtest.h>

#include "game/launch_args.hpp"
#include "game/renderer.hpp"
#include "launch_world.hpp"
#include "platform/processes.hpp"

namespace tl::test {
namespace {

using game::LaunchOutcome;

std::vector<std::string> logins_of(const LaunchOutcome& o) {
  std::vector<std::string> out;
  for (const auto& s : o.started) out.push_back(s.login);
  return out;
}

// The token a client got on its command line ("pwd:TOKEN").
std::string token_in(const Json& report) {
  for (const auto& arg : report["args"]) {
    std::string a = arg.get<std::string>();
    if (a.rfind("pwd:", 0) == 0) return a.substr(4);
  }
  return "";
}

TEST(LaunchBatch, OneClientWithoutAccountsAndTheRendererFilesOfEachMode) {
  LaunchWorld w;
  w.settings.extra_args = "  -windowed\t-fps 60 ";
  fs::path d3d9 = w.game / "tidal/x64/d3d9.dll";
  fs::path dxvk = w.game / "tidal/x64/dxvk/d3d9.dll";

  // Vulkan with the loader present: DXVK's d3d9.dll is copied in and DXVK logs to the data folder.
  auto vulkan = w.launch("", {});
  ASSERT_TRUE(vulkan) << vulkan.error();
  ASSERT_EQ(vulkan->started.size(), 1u);
  const auto& client = vulkan->started[0];
  EXPECT_EQ(game::launch_result_json(*vulkan).dump(),
            R"({"started":[{"pid":)" + std::to_string(client.process.pid) +
                R"(,"account":"","nick":""}],"failed":[],"signedOut":[],"challenge":null})");
  Json report = w.report(client.process.pid);
  EXPECT_EQ(report["program"], w.x64.string());
  EXPECT_EQ(report["args"], Json::array({"startbypatcher", "-windowed", "-fps", "60"}));
  EXPECT_EQ(report["cwd"], native(w.game / "tidal/x64"));
  EXPECT_EQ(report["dxvkLogLevel"], "info");
  EXPECT_EQ(report["dxvkLogPath"], native(w.data / "logs/graphics"));
  EXPECT_TRUE(fs::is_directory(w.data / "logs/graphics"));
  EXPECT_TRUE(game::byte_identical(d3d9, dxvk));
  // The system shows the started process under the executable's own path, and the registry holds
  // it with its start time.
  EXPECT_EQ(platform::process_image(client.process.pid)->path, fs::canonical(w.x64).string());
  auto entry = w.registry.find_same_process(client.process.pid);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->account_id, "");
  EXPECT_EQ(entry->exe, w.x64);

  // No loader: DirectX 9, DXVK's copy removed, no DXVK variables.
  w.set_vulkan_loader(false);
  auto dx9 = w.launch("x64", {});
  ASSERT_TRUE(dx9) << dx9.error();
  ASSERT_EQ(dx9->started.size(), 1u);
  report = w.report(dx9->started[0].process.pid);
  EXPECT_EQ(report["dxvkLogLevel"], nullptr);
  EXPECT_EQ(report["dxvkLogPath"], nullptr);
  EXPECT_FALSE(fs::exists(d3d9));

  // The loader is present again but the player chose DirectX 9: the copy stays away.
  w.set_vulkan_loader(true);
  fs::copy_file(dxvk, d3d9);
  w.settings.renderer = "dx9";
  auto chosen = w.launch("x64", {});
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_FALSE(fs::exists(d3d9));
  EXPECT_EQ(w.report(chosen->started[0].process.pid)["dxvkLogLevel"], nullptr);
}

TEST(LaunchBatch, AccountsStartInOrderWithFreshTokensAndTheirLoginArguments) {
  LaunchWorld w;
  std::string a = w.add_account("Ann", "Annie");
  std::string b = w.add_account("Bob");  // no nick: "role:{nick}" disappears
  std::string c = w.add_account("Cid", "Cidney");
  w.settings.multi_delay_ms = 40;
  w.settings.extra_args = "-log";

  auto t0 = std::chrono::steady_clock::now();
  auto outcome = w.launch("x64", {a, b, c});
  auto elapsed = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(logins_of(*outcome), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
  EXPECT_TRUE(outcome->failed.empty());
  EXPECT_GE(elapsed, std::chrono::milliseconds(80)) << "two pauses between three clients";

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Ann", "role:Annie"}, {"Bob", ""}, {"Cid", "role:Cidney"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& started = outcome->started[i];
    Json report = w.report(started.process.pid);
    std::string token = token_in(report);
    Json args = Json::array({"startbypatcher", "user:" + expected[i].first, "pwd:" + token});
    if (!expected[i].second.empty()) args.push_back(expected[i].second);
    args.push_back("-log");
    EXPECT_EQ(report["args"], args);
    EXPECT_EQ(w.server.consume_game_token(token), expected[i].first) << "a live one-time token";
    auto entry = w.registry.find_same_process(started.process.pid);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->account_id, started.account_id);
    EXPECT_EQ(entry->login, expected[i].first);
  }
  // lastUsed is set in the store and on disk.
  Json disk = Json::parse(read_text(w.accounts_file));
  for (const auto& account : disk["accounts"])
    EXPECT_GT(account["lastUsed"].get<std::uint64_t>(), 0u);
}

TEST(LaunchBatch, ClientLimit) {
  LaunchWorld w;
  std::vector<std::string> ids;
  for (int i = 0; i < 7; ++i) ids.push_back(w.add_account("user" + std::to_string(i)));

  auto seven = w.launch("x64", ids);
  ASSERT_FALSE(seven);
  EXPECT_EQ(seven.error(), "err.tooManyClients|6");
  EXPECT_EQ(w.server.count(AuthAction::kGameToken), 0u);
  EXPECT_EQ(w.report_count(), 0u);

  ids.pop_back();
  auto six = w.launch("x64", ids);
  ASSERT_TRUE(six) << six.error();
  EXPECT_EQ(six->started.size(), 6u);

  w.settings.max_clients = 0;  // read as 1
  EXPECT_EQ(w.launch("x64", {ids[0], ids[1]}).error(), "err.tooManyClients|1");
  auto one = w.launch("x64", {ids[0]});
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->started.size(), 1u);
}

TEST(LaunchBatch, RevokedAndSignedOutAccounts) {
  LaunchWorld w;
  std::string a = w.add_account("Ann");
  std::string b = w.add_account("Bob");
  w.server.revoke_sessions("Ann");

  // The first account's session was ended on the server: it is signed out, the second starts.
  auto outcome = w.launch("x64", {a, b});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(logins_of(*outcome), std::vector<std::string>{"Bob"});
  EXPECT_EQ(failure_texts(*outcome), std::vector<std::string>{"err.auth.revoked|Ann"});
  EXPECT_EQ(outcome->signed_out, std::vector<std::string>{a});
  EXPECT_EQ(w.secret_of(a), "");
  EXPECT_NE(w.secret_of(b), "");
  Json disk = Json::parse(read_text(w.accounts_file));
  EXPECT_FALSE(disk["accounts"][0].contains("device")) << "the cleared secret is saved";

  // Alone, a signed-out account fails the call, without asking the server.
  std::size_t asked = w.server.count(AuthAction::kGameToken);
  EXPECT_EQ(w.launch("x64", {a}).error(), "err.auth.revoked|Ann");
  EXPECT_EQ(w.server.count(AuthAction::kGameToken), asked);

  // Unknown ids are listed as they are; with nothing started the call fails.
  EXPECT_EQ(w.launch("x64", {"no-such-id"}).error(), "err.launchFailed|no-such-id");
  auto mixed = w.launch("x64", {"no-such-id", a, b});
  ASSERT_TRUE(mixed) << mixed.error();
  EXPECT_EQ(failure_texts(*mixed),
            (std::vector<std::string>{"no-such-id", "err.auth.revoked|Ann"}));
  EXPECT_EQ(mixed->signed_out, std::vector<std::string>{a});
}

TEST(LaunchBatch, ChallengeOnTheSecondAccountStopsTheBatch) {
  LaunchWorld w;
  std::string a = w.add_account("Ann");
  std::string b = w.add_account("Bob");
  std::string c = w.add_account("Cid");
  w.server.require_launch_challenge("Bob", "newIp");

  auto outcome = w.launch("x64", {a, b, c});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(logins_of(*outcome), std::vector<std::string>{"Ann"});
  EXPECT_EQ(w.server.count(AuthAction::kGameToken), 2u) << "the third account is not asked for";
  ASSERT_TRUE(outcome->challenge);
  Json result = game::launch_result_json(*outcome);
  std::string ticket = outcome->challenge->challenge.ticket;
  Json challenge = {{"ticket", ticket}, {"reason", "newIp"}, {"login", "Bob"}, {"account", b}};
  EXPECT_EQ(result["challenge"], challenge);
  // Registered with no pending sign-in: confirming it stores nothing.
  auto pending = w.pending.find(ticket);
  ASSERT_TRUE(pending);
  EXPECT_FALSE(pending->sign_in);
}

TEST(LaunchBatch, TokenFailures) {
  LaunchWorld w;
  std::string a = w.add_account("Ann");
  std::string b = w.add_account("Bob");
  std::string c = w.add_account("Cid");

  // Before anything started, a failed token request fails the call.
  w.server.script(AuthAction::kGameToken, {500, R"({"error":"boom"})"});
  EXPECT_EQ(w.launch("x64", {a, b}).error(), "err.auth.server");
  EXPECT_EQ(w.report_count(), 0u);

  // After a start it is listed and ends the batch.
  w.server.script(AuthAction::kGameToken, {200, R"({"token":"A1b2C3d4E5f6G7h8I9j0"})"});
  w.server.script(AuthAction::kGameToken, {503, R"({"error":"busy"})"});
  auto later = w.launch("x64", {a, b, c});
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(logins_of(*later), std::vector<std::string>{"Ann"});
  EXPECT_EQ(failure_texts(*later), std::vector<std::string>{"err.auth.server"});
  EXPECT_EQ(w.server.count(AuthAction::kGameToken), 3u);

  // The authentication client is built for the first token request; its error fails the call.
  w.server_config.auth_url = "http://127.0.0.1:1/api";
  EXPECT_EQ(w.launch("x64", {a}).error(), "err.auth.insecure");
}

TEST(LaunchArgs, TemplateWordsAndReplacements) {
  using V = std::vector<std::string>;
  EXPECT_EQ(game::login_arguments("user:{user} pwd:{password} role:{nick}", "Ann", "TOK", "Nick"),
            (V{"user:Ann", "pwd:TOK", "role:Nick"}));
  EXPECT_EQ(game::login_arguments("user:{user} pwd:{password} role:{nick}", "Ann", "TOK", ""),
            (V{"user:Ann", "pwd:TOK"}));
  EXPECT_EQ(game::login_arguments(" -l={login}\u3000-p={pwd} {role}x ", "Ann", "", "N"),
            (V{"-l=Ann", "Nx"}));
}

}  // namespace
}  // namespace tl::test
