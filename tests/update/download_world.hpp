/*
 * Runs real downloads against a local server and lets a test look at what they left behind.
 * Publishing writes content into the folder served below /files and returns an entry describing
 * it, which the test may still edit. The entry is wrapped in an item and downloaded with the
 * shared context, whose cache, routes and progress carry over from one download to the next.
 * Results are then read from the game folder, the cache, the progress snapshot and the server's
 * request log.
 */
#pragma once
// What the download tests share: a game folder, a loopback patch server, a run context with
// short retry pauses, and entries made from real contents.

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <semaphore>
#include <string>

#include "net/root_certificates.hpp"
#include "platform/game_folder.hpp"
#include "support/fixture_host_server.hpp"
#include "update/download.hpp"
#include "update/hashing.hpp"
#include "update_fixture.hpp"

namespace tl::update::test {

using namespace std::chrono_literals;

// Gzip of `data` (one member).
inline std::string gzip_bytes(std::string_view data) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // Sized after the init call because the bound depends on its settings; the single Z_FINISH call
  // below needs room for all the output.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string sample_bytes(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  // The xorshift steps below would stay at zero forever from a zero state. The seed has 32 bits
  // and cannot clear the constant's upper half, so each seed gives a usable, repeatable sequence.
  std::uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x & 0xFF);
  }
  return out;
}

// The context holds pointers to its sibling members, so they must live through each download.
// Declaration order matters too: the paths are built from dir, and progress from events.
struct DownloadWorld {
  TempDir dir;
  fs::path game = dir.path() / "Game";
  fs::path served = dir.path() / "server";  // what the patch server serves below /files
  tl::test::LoopbackServer server;
  EventLog events;
  platform::GameFolder folder;
  std::counting_semaphore<> permits{4};
  Throttle throttle{0};
  Guarded<Cache> cache;
  ProgressReporter progress{events.sink()};
  std::atomic<bool> cancel{false};
  net::RouteState routes;
  DownloadContext ctx;
  net::HttpClient client = make_client();
  std::vector<std::unique_ptr<FileEntry>> entries;  // stable addresses for DownloadItems

  explicit DownloadWorld(
      tl::test::LoopbackServer::Place place = tl::test::LoopbackServer::Place::kNearest)
      : server(place) {
    fs::create_directories(game);
    fs::create_directories(served);
    server.serve_folder("/files/", served);
    auto opened = platform::GameFolder::open(game);
    // A constructor cannot use ASSERT, which returns from the function, so the check below guards
    // the move.
    EXPECT_TRUE(opened);
    if (opened) folder = std::move(*opened);
    ctx.folder = &folder;
    ctx.permits = &permits;
    ctx.throttle = &throttle;
    ctx.cache = &cache;
    ctx.progress = &progress;
    ctx.cancel = &cancel;
    ctx.routes = &routes;
    ctx.timings.retry_pauses = {1ms, 1ms, 1ms};
    ctx.timings.rename_pause = 1ms;
    // The world's server is the signed release's: the ticket may go there.
    Manifest signed_release;
    signed_release.files = {entry_for("signed.pck", "s")};
    signed_release.files[0].base = SharedText(server.url("/files"));
    ctx.ticket_scope = TicketScope(signed_release);
  }

  static net::HttpClient make_client() {
    net::HttpClientSettings settings;
    // Plain HTTP needs none, but every transport wants a usable set to build a client.
    auto roots = net::trusted_roots();
    EXPECT_TRUE(roots) << roots.error();
    if (roots) settings.roots_pem = *roots;
    settings.connect_timeout = 5s;
    auto client = net::HttpClient::build(settings);
    EXPECT_TRUE(client) << client.error();
    return *client;
  }

  // Publishes `content` at `path` on the server and describes it.
  FileEntry& publish(const std::string& path, const std::string& content, std::uint64_t chunk = 0) {
    write_text(served / path, content);
    auto e = std::make_unique<FileEntry>(entry_for(path, content, chunk));
    e->base = SharedText(server.url("/files"));
    entries.push_back(std::move(e));
    return *entries.back();
  }
  // A gzip entry: the server holds `path`.gz.
  FileEntry& publish_gzip(const std::string& path, const std::string& content) {
    std::string packed = gzip_bytes(content);
    write_text(served / (path + ".gz"), packed);
    // Size and hashes describe the unpacked content, while the transfer part describes the packed
    // file: its name relative to the base, its encoding and its size.
    auto e = std::make_unique<FileEntry>(entry_for(path, content));
    e->base = SharedText(server.url("/files"));
    auto& t = e->transfer.edit();
    t.url = path + ".gz";
    t.enc = "gzip";
    t.enc_size = packed.size();
    entries.push_back(std::move(e));
    return *entries.back();
  }

  static DownloadItem full(const FileEntry& e) {
    // The item points at the entry, so the entry must outlive it. The byte count is what travels:
    // the packed size for gzip, otherwise the content size, 3 for "abc".
    return DownloadItem{&e, {}, e.is_gzip() ? e.enc_size() : e.size};
  }

  ItemOutcome download(const DownloadItem& item) {
    net::HttpSession session = client.session();
    return download_item(item, ctx, session);
  }

  std::string installed(const std::string& path) const { return read_text(game / path); }
  bool exists(const std::string& path) const {
    std::error_code ec;
    // Links are not followed, so one whose target is gone still counts as existing; a failed
    // lookup counts as absent instead of throwing.
    return fs::exists(fs::symlink_status(game / path, ec));
  }
  std::optional<CacheEntry> cached(const std::string& path) {
    return cache.with([&](Cache& c) -> std::optional<CacheEntry> {
      auto it = c.files.find(path);
      if (it == c.files.end()) return std::nullopt;
      return it->second;
    });
  }
  std::vector<fixture::Request> file_requests(const std::string& path) const {
    std::vector<fixture::Request> out;
    for (auto& r : server.requests()) {
      // Matches by prefix: "a.pck" also finds requests for "a.pck.gz", so names in one test should
      // not begin alike when requests are counted.
      if (r.path.starts_with("/files/" + path)) out.push_back(r);
    }
    return out;
  }
  std::string detail() { return progress.snapshot()["detail"].get<std::string>(); }
  std::uint64_t bytes_done() { return progress.snapshot()["bytesDone"].get<std::uint64_t>(); }
};

}  // namespace tl::update::test
