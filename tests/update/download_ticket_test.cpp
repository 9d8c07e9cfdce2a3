// Download tickets: a 403 or 410 from the patch server fetches one ticket from the account
// server for a signed-in player and tries again with it.

#include <gtest/gtest.h>

#include "download_world.hpp"
#include "net/auth_world.hpp"

namespace tl::update::test {
namespace {

using Kind = ItemOutcome::Kind;
using fixture::AuthAction;

struct TicketWorld {
  DownloadWorld w;
  tl::test::AuthWorld auth;
  std::shared_ptr<net::AccountContext> account = std::make_shared<net::AccountContext>();

  TicketWorld() {
    account->account_id = "acc";
    account->secret = auth.live_session();
    account->server = auth.config;
    account->routes = &auth.routes;
    account->env = auth.env;
    account->ticket = std::make_shared<net::DownloadTicketSlot>();
    w.ctx.account = account.get();
  }
  std::string held() {
    std::lock_guard lock(account->ticket->mutex);
    return account->ticket->ticket;
  }
};

TEST(DownloadTicket, ForbiddenFetchesOneTicketAndRetriesWithItWithoutCountingARetry) {
  for (int status : {403, 410}) {
    SCOPED_TRACE(status);
    TicketWorld t;
    FileEntry& plain = t.w.publish("a.pck", "abc");
    FileEntry& queried = t.w.publish("b.pck", "bcd");
    queried.transfer.edit().url = t.w.server.url("/files/b.pck?v=7");
    fixture::Fault f;
    f.status = status;
    f.times = 1;
    t.w.server.set_fault("/files/a.pck", f);
    f.require_query = "dt=";
    f.status.reset();
    f.times = 0;
    t.w.server.set_fault("/files/b.pck", f);

    ItemOutcome a = t.w.download(DownloadWorld::full(plain));
    ASSERT_EQ(a.kind, Kind::kInstalled) << a.cause;
    EXPECT_EQ(a.retries, 0u);
    std::string ticket = t.held();
    EXPECT_TRUE(t.auth.server.issued_ticket(ticket)) << ticket;
    auto requests = t.w.file_requests("a.pck");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].query, "");
    EXPECT_EQ(requests[1].query, ticket);

    // The held ticket goes out with the first request of the next file, after "&" when the
    // address has a query already.
    ItemOutcome b = t.w.download(DownloadWorld::full(queried));
    ASSERT_EQ(b.kind, Kind::kInstalled) << b.cause;
    auto b_requests = t.w.file_requests("b.pck");
    ASSERT_EQ(b_requests.size(), 1u);
    EXPECT_EQ(b_requests[0].query, "v=7&" + ticket);
    EXPECT_EQ(t.auth.server.count(AuthAction::kDownload), 1u);
  }
}

TEST(DownloadTicket, SecondRefusalIsFinal) {
  TicketWorld t;
  FileEntry& e = t.w.publish("a.pck", "abc");
  fixture::Fault f;
  f.status = 403;
  t.w.server.set_fault("/files/", f);
  ItemOutcome out = t.w.download(DownloadWorld::full(e));
  EXPECT_EQ(out.kind, Kind::kFailed);
  EXPECT_EQ(out.error, "err.file|a.pck");
  EXPECT_EQ(out.cause, "err.serverStatus|403");
  EXPECT_EQ(out.retries, 0u);
  EXPECT_EQ(t.w.file_requests("a.pck").size(), 2u);
  EXPECT_EQ(t.auth.server.count(AuthAction::kDownload), 1u);
}

}  // namespace
}  // namespace tl::update::test
