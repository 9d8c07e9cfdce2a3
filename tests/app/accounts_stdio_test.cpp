// The account commands through the real launcher: the store loaded at start, bootstrap, the
// commands and their saves, and that no session secret ever reaches standard output or error.

#include <gtest/gtest.h>

#include "base/config.hpp"
#include "net/secret_protector.hpp"
#include "support/launcher_process.hpp"
#include "support/sandbox.hpp"

namespace tl::test {
namespace {

// Both tests run an installed copy of the launcher as a child process, send it commands over a
// stdio session and compare each answer with accounts.json on disk. The first starts from a store
// written by hand and works through reordering, selecting, saving and deleting in one session, so
// each step depends on the order and selection left by the step before. Its answers and error
// output are gathered in one string, which is searched for secrets at the end. The second starts
// from a truncated store and later makes saving impossible.
constexpr const char* kSecret = "Live-session-secret-of-43-characters-abcdef";
constexpr const char* kPassword = "hunter2-typed-password";

// The members are initialised in the order they are declared, and the later ones need the earlier:
// the paths need the sandbox, and the device text needs the protector. All of them exist before
// the constructor body writes the store.
struct AccountsLauncher {
  Sandbox box;
  fs::path exe = box.install_launcher(box.root() / "Game" / "launcher");
  fs::path file = box.root() / "Game" / "launcher" / "data" / "accounts.json";
  // The launcher finds its key in the sandbox's data home, the same place as this protector.
  net::SecretProtector protector{box.data_home() / "Tarvel Launcher" / "keys" / "secret.key"};
  std::string device = protector.protect(kSecret);

  AccountsLauncher() {
    // Sign-ins are refused before anything leaves the machine: a plain-http account server that
    // the settings do not allow.
    ServerConfig server;
    server.auth_url = "http://127.0.0.1:9/api";
    write_text(box.root() / "server.json", server_config_to_json(server).dump());
    box.extra["TARVEL_DEV_SERVER_CONFIG"] = (box.root() / "server.json").string();
    Json accounts = Json::array();
    auto add = [&](const char* id, const char* login, const std::string& device_text) {
      Json a;
      a["id"] = id;
      a["login"] = login;
      a["nick"] = "";
      // An empty text leaves the field out altogether, so only account "a" starts with a device
      // secret and counts as signed in.
      if (!device_text.empty()) a["device"] = device_text;
      a["lastUsed"] = 5;
      accounts.push_back(a);
    };
    add("a", "signed-in", device);
    add("b", "signed-out", "");
    add("c", "legacy", "");
    // Index 2 is "c", the third account added. Its secret sits unprotected in a field that the
    // launcher must remove at start.
    accounts[2]["secret"] = "LEGACY-PLAIN-SECRET";
    Json root;
    root["installId"] = "install-id-of-16";
    root["selected"] = Json::array({"a", "b"});
    root["accounts"] = accounts;
    // The file has to be in place before a launcher process starts, because the store is read at
    // start.
    write_text(file, root.dump());
  }
  Json disk() const { return Json::parse(read_text(file)); }
};

std::vector<std::string> ids(const Json& views) {
  std::vector<std::string> out;
  for (const auto& v : views) out.push_back(v["id"]);
  return out;
}

TEST(AccountsStdio, StoreIsLoadedShownChangedAndSavedWithoutLeakingSecrets) {
  AccountsLauncher l;
  // The search for "dpapi:" at the end proves something only if the protected text really begins
  // with that prefix, so this is checked first.
  ASSERT_EQ(l.device.rfind("dpapi:", 0), 0u);
  // Declared outside the block below so that the output of the later one-shot run can be added to
  // it.
  std::string seen;  // every answer the page would receive
  {
    StdioSession s(l.exe, l.box.env(), l.box.root());
    auto call = [&](const std::string& cmd, const Json& args = Json::object()) {
      Answer a = s.call(cmd, args);
      seen += a.is_ok() ? a.ok->dump() : a.err;
      seen += '\n';
      return a;
    };

    // Start-up dropped the plain secret and rewrote the file; bootstrap shows the real store.
    Answer boot = call("bootstrap");
    ASSERT_TRUE(boot.is_ok()) << boot.err;
    EXPECT_EQ(read_text(l.file).find("LEGACY-PLAIN-SECRET"), std::string::npos);
    EXPECT_EQ(l.disk()["installId"], "install-id-of-16");
    EXPECT_EQ(ids((*boot.ok)["accounts"]), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ((*boot.ok)["selected"], Json::array({"a", "b"}));
    EXPECT_EQ((*boot.ok)["accounts"][0]["signedIn"], true);
    EXPECT_EQ((*boot.ok)["accounts"][2]["signedIn"], false);

    // The unknown "x" and the second "b" are ignored, and accounts not named follow in their old
    // order: a, b, c with the request b, x, b becomes b, a, c.
    Answer reordered = call("accounts_reorder", {{"order", {"b", "x", "b"}}});
    ASSERT_TRUE(reordered.is_ok()) << reordered.err;
    EXPECT_EQ(ids(*reordered.ok), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(ids(l.disk()["accounts"]), (std::vector<std::string>{"b", "a", "c"}));

    // Unknown ids are dropped while the order asked for is kept, so c, gone, a is stored as c, a.
    Answer selected = call("accounts_select", {{"ids", {"c", "gone", "a"}}});
    ASSERT_TRUE(selected.is_ok()) << selected.err;
    EXPECT_TRUE(selected.ok->is_null());
    EXPECT_EQ(l.disk()["selected"], Json::array({"c", "a"}));

    Json edit = {{"id", "a"},           {"login", " new-login "}, {"nick", " Hero "},
                 {"class", "mage"},     {"note", "main"},         {"profile", "vulkan"},
                 {"password", nullptr}, {"captcha", nullptr}};
    Answer saved = call("account_save", {{"account", edit}});
    ASSERT_TRUE(saved.is_ok()) << saved.err;
    EXPECT_TRUE((*saved.ok)["challenge"].is_null());
    // Account "a" is at index 1 since the reorder put "b" first.
    const Json& a = (*saved.ok)["accounts"][1];
    EXPECT_EQ(a["login"], "signed-in") << "a signed-in account keeps its login";
    EXPECT_EQ(a["nick"], "Hero");
    EXPECT_EQ(l.disk()["accounts"][1]["note"], "main");
    // The edit carries no password, and the stored device text must come through the save
    // unchanged.
    EXPECT_EQ(l.disk()["accounts"][1]["device"], l.device);

    // The same edit now goes to a signed-out account, whose login may change. An empty password
    // means no sign-in is tried, so the save succeeds even though this server address is refused.
    edit["id"] = "b";
    edit["password"] = "";
    Answer renamed = call("account_save", {{"account", edit}});
    ASSERT_TRUE(renamed.is_ok()) << renamed.err;
    EXPECT_EQ((*renamed.ok)["accounts"][0]["login"], "new-login");

    // The login is trimmed before it is checked, so blanks alone count as no login.
    edit["login"] = "  ";
    EXPECT_EQ(call("account_save", {{"account", edit}}).err, "err.needLogin");
    edit["login"] = "someone";
    // A password that is not empty turns the save into a sign-in, which fails on the plain-http
    // address.
    edit["password"] = kPassword;
    Answer sign_in = call("account_save", {{"account", edit}});
    EXPECT_EQ(sign_in.err, "err.auth.insecure");
    EXPECT_EQ(call("account_save", {{"account", {{"id", "b"}}}}).err, "missing field `login`");
    EXPECT_EQ(call("accounts_reorder", {{"order", "b"}}).err,
              "invalid type: string \"b\", expected a sequence of strings for `order`");

    Answer deleted = call("account_delete", {{"id", "a"}});
    ASSERT_TRUE(deleted.is_ok()) << deleted.err;
    EXPECT_EQ(ids(*deleted.ok), (std::vector<std::string>{"b", "c"}));
    // The selection was c, a; deleting "a" also takes it out of there.
    EXPECT_EQ(l.disk()["selected"], Json::array({"c"}));
    // Deleting an id that is already gone succeeds and answers with the unchanged list.
    Answer again = call("account_delete", {{"id", "a"}});
    ASSERT_TRUE(again.is_ok());
    EXPECT_EQ(ids(*again.ok), (std::vector<std::string>{"b", "c"}));

    EXPECT_EQ(s.finish(), 0);
    seen += s.stderr_text();
  }
  // One-shot runs print their answers straight to standard output.
  RunResult list = run_process(l.exe, {"call", "accounts_list"}, l.box.env(), l.box.root());
  EXPECT_EQ(list.exit_code, 0) << list.err;
  seen += list.out + list.err;
  // A new process reads the store from disk, so the two accounts left show that the deletion was
  // saved.
  EXPECT_EQ(Json::parse(list.out)["ok"].size(), 2u);

  // The prefix is in the list because even the protected form of a secret must not be printed.
  for (const char* secret : {kSecret, kPassword, "LEGACY-PLAIN-SECRET", "dpapi:"}) {
    EXPECT_EQ(seen.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(read_text(l.file).find("LEGACY-PLAIN-SECRET"), std::string::npos);
}

TEST(AccountsStdio, BrokenStoreIsBackedUpAndSaveFailuresAreReported) {
  Sandbox box;
  fs::path exe = box.install_launcher(box.root() / "Game" / "launcher");
  fs::path data = box.root() / "Game" / "launcher" / "data";
  // The text stops in the middle of an object, so it cannot be parsed as JSON.
  write_text(data / "accounts.json", "{\"accounts\": [{\"login\": \"precious\"");
  StdioSession s(exe, box.env(), box.root());
  Answer boot = s.call("bootstrap");
  ASSERT_TRUE(boot.is_ok()) << boot.err;
  EXPECT_TRUE((*boot.ok)["accounts"].empty());
  EXPECT_EQ(read_text(data / "accounts.json.broken"), "{\"accounts\": [{\"login\": \"precious\"");
  Json fresh = Json::parse(read_text(data / "accounts.json"));
  // The broken file held no install id, so the one in the new store was made at start.
  EXPECT_EQ(fresh["installId"].get<std::string>().size(), 36u);

  // The file's place becomes a folder: the save fails with the system's text, the command says so.
  fs::remove(data / "accounts.json");
  // Creating the inner folder makes accounts.json a folder too, and one that is not empty.
  fs::create_directories(data / "accounts.json" / "blocker");
  Answer failed = s.call("accounts_select", {{"ids", Json::array()}});
  EXPECT_FALSE(failed.is_ok());
  EXPECT_FALSE(failed.err.empty());
  // Not finding "err." at position 0 means the answer is plain text and not one of the launcher's
  // error keys.
  EXPECT_EQ(failed.err.rfind("err.", 0), std::string::npos) << failed.err;
  EXPECT_EQ(s.finish(), 0);
}

}  // namespace
}  // namespace tl::test
