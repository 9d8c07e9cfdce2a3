// The launcher when the system's random source fails: ids that must be random are never made up.

#include <gtest/gtest.h>

#include "support/launcher_process.hpp"
#include "support/sandbox.hpp"

namespace tl::test {
namespace {

TEST(RandomSourceStdio, NoIdIsMadeUpWhenRandomBytesCannotBeHad) {
#ifdef _WIN32
  GTEST_SKIP() << "the random source is broken here through OpenSSL's configuration; the Windows "
                  "build takes its random bytes from BCryptGenRandom";
#endif
  Sandbox sandbox;
  fs::path exe = sandbox.install_launcher(sandbox.root() / "Game" / "launcher");
  fs::path accounts = sandbox.root() / "Game" / "launcher" / "data" / "accounts.json";
  // A TLS library configuration whose random generator cannot be set up.
  write_text(sandbox.root() / "openssl.cnf",
             "openssl_conf = init\n[init]\nrandom = rand\n[rand]\nrandom = NO-SUCH-GENERATOR\n");
  sandbox.extra["OPENSSL_CONF"] = (sandbox.root() / "openssl.cnf").string();
  {
    StdioSession s(exe, sandbox.env(), sandbox.root());
    EXPECT_TRUE(s.call("bootstrap").is_ok());
    EXPECT_EQ(s.finish(), 0) << s.stderr_text();
  }
  if (fs::exists(accounts)) {
    std::string id = Json::parse(read_text(accounts)).value("installId", "");
    EXPECT_EQ(id.find("00000000-0000"), std::string::npos) << id;
  }

  // With random bytes again, the installation gets its id.
  sandbox.extra.erase("OPENSSL_CONF");
  StdioSession s(exe, sandbox.env(), sandbox.root());
  EXPECT_TRUE(s.call("bootstrap").is_ok());
  EXPECT_EQ(s.finish(), 0);
  std::string id = Json::parse(read_text(accounts)).value("installId", "");
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id.find("00000000-0000"), std::string::npos) << id;
}

}  // namespace
}  // namespace tl::test
