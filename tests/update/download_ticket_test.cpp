// Download tickets: a 403 or 410 from the patch server fetches one ticket from the account
// server for a signed-in player and tries again with it.

#include <gtest/gtest.h>

#include "download_world.hpp"
#include "net/auth_world.hpp"

namespace tl::update::test {
namespace {

using Kind = ItemOutcome::Kind;
using fixture::AuthAction;

// Ties a download world to a signed-in account. The context points at the account and the account
// at the slot that keeps a fetched ticket, so downloads in one test share it. The context's
// pointer is bare; the shared pointer here keeps its target alive.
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
    // The signed release's files lie on the patch server.
    Manifest signed_release;
    signed_release.files = {entry_for("tidal/data.pck", "d")};
    signed_release.files[0].base = SharedText(w.server.url("/files"));
    // Replaces the scope the download world set for itself. Only the origin of the entry's address
    // counts, so the file need not be published.
    w.ctx.ticket_scope = TicketScope(signed_release);
  }
  // Gives a copy made under the slot's mutex. The text is a whole query parameter, as in
  // "dt=held", so tests compare it with a request's query unchanged.
  std::string held() {
    std::lock_guard lock(account->ticket->mutex);
    return account->ticket->ticket;
  }
};

TEST(DownloadTicket, ForbiddenFetchesOneTicketAndRetriesWithItWithoutCountingARetry) {
  for (int status : {403, 410}) {
    SCOPED_TRACE(status);
    // A fresh world per status starts with an empty slot; a ticket left from the 403 round would
    // already go out with the first request of the 410 round.
    TicketWorld t;
    FileEntry& plain = t.w.publish("a.pck", "abc");
    FileEntry& queried = t.w.publish("b.pck", "bcd");
    queried.transfer.edit().url = t.w.server.url("/files/b.pck?v=7");
    fixture::Fault f;
    f.status = status;
    // One request is refused, so the second try at a.pck goes through.
    f.times = 1;
    t.w.server.set_fault("/files/a.pck", f);
    f.require_query = "dt=";
    // The same fault object serves b.pck, so the status and count meant for a.pck are cleared and
    // the query requirement stays.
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
  // One request without a ticket and one with it; no count limits the fault, so both are refused.
  EXPECT_EQ(t.w.file_requests("a.pck").size(), 2u);
  EXPECT_EQ(t.auth.server.count(AuthAction::kDownload), 1u);
}

TEST(DownloadTicket, GoesOnlyToTheOriginsOfTheSignedReleasesFiles) {
  TicketWorld t;
  {
    std::lock_guard lock(t.account->ticket->mutex);
    // Filled by hand so that there is a ticket to hold back: with an empty slot, the foreign
    // server's empty query would prove nothing. The lock ends with the block, before the downloads
    // run.
    t.account->ticket->ticket = "dt=held";
  }
  // An overlay icon on another server: no ticket, and its refusal is final without asking for
  // one; one on the patch server gets the ticket.
  tl::test::LoopbackServer elsewhere;
  elsewhere.answer("/", fixture::Response::text(403, ""));
  FileEntry& foreign = t.w.publish("tidal/surfaces/iconset/1_1.dds", "icon");
  foreign.overlay = true;
  foreign.transfer.edit().url = elsewhere.url("/icons/1_1.dds");
  FileEntry& own = t.w.publish("tidal/surfaces/iconset/2_2.dds", "icon 2");
  own.overlay = true;

  ItemOutcome out = t.w.download(DownloadWorld::full(foreign));
  EXPECT_EQ(out.kind, Kind::kFailed);
  EXPECT_EQ(out.retries, 0u);
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  EXPECT_EQ(elsewhere.requests()[0].query, "");
  EXPECT_EQ(t.auth.server.count(AuthAction::kDownload), 0u);

  ItemOutcome ok = t.w.download(DownloadWorld::full(own));
  ASSERT_EQ(ok.kind, Kind::kInstalled) << ok.cause;
  EXPECT_EQ(t.w.file_requests("tidal/surfaces/iconset/2_2.dds").at(0).query, "dt=held");
}

TEST(TicketScope, AllowsTheOriginsOfSignedFilesOnly) {
  Manifest m;
  m.files = {entry_for("a.pck", "a"), entry_for("b.pck", "b"), entry_for("c.pck", "c"),
             entry_for("tidal/surfaces/iconset/1_1.dds", "i")};
  auto base = SharedText("https://patch.test/gh/files");
  for (FileEntry& e : m.files) e.base = base;
  // This absolute address adds a second origin, while the relative one of c.pck resolves against
  // the base.
  m.files[1].transfer.edit().url = "http://cdn.test:8080/b.pck";
  m.files[2].transfer.edit().url = "relative/c.pck";
  m.files[3].overlay = true;
  m.files[3].transfer.edit().url = "https://overlay.test/i.dds";
  TicketScope scope(m);
  // Scheme, host and port must all match. PATCH.test:443 passes because host case is ignored and
  // 443 is the https default; cdn.test:8080 passes over http but not over https.
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://patch.test/gh/files/x.pck", true},
      {"https://PATCH.test:443/other/path?q=1", true},
      {"http://cdn.test:8080/anything", true},
      {"http://patch.test/gh/files/x.pck", false},  // plain HTTP would expose it
      {"https://patch.test:8443/x", false},
      {"https://cdn.test:8080/x", false},
      {"https://overlay.test/i.dds", false},  // only an overlay names it
      {"https://patch.test.evil.test/x", false},
      {"not an address", false},
  };
  for (const Case& c : cases) EXPECT_EQ(scope.allows(c.url), c.allowed) << c.url;
  // A scope built from no manifest refuses even an address that the filled one accepts.
  EXPECT_FALSE(TicketScope().allows("https://patch.test/gh/files/x.pck"));
}

}  // namespace
}  // namespace tl::update::test
