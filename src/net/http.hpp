#pragma once
// The launcher's HTTP layer. Every request of the program goes through an `HttpClient`: an
// immutable set of settings (time-outs, redirects, trusted roots, host overrides, proxies, default
// headers) plus what its connections share (the DNS cache and TLS sessions). A client hands out
// `HttpSession`s; a session is one thread's connection state (its own transfer handles and its own
// cache of open connections), reused request after request, so a pool of workers gives each
// worker a session of the same client. The transport is libcurl on Linux and WinHTTP on Windows;
// both behave as this header says.
//
// Errors are classified where they happen (`HttpError`). An HTTP status, whatever it is, is not an
// error of this layer: the caller reads `HttpResponse::status`.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "net/http_headers.hpp"
#include "net/proxy.hpp"

namespace tl::net {

inline constexpr std::uint64_t kNoBodyCap = std::numeric_limits<std::uint64_t>::max();
// Transfers of the update engine fail as a time-out when no body byte arrives for this long.
inline constexpr std::chrono::seconds kDownloadStallLimit{60};

// kDownloadStallLimit, or in a development build the milliseconds of TARVEL_DEV_STALL_LIMIT_MS
// (tests of stalled servers would otherwise wait a minute).
std::chrono::milliseconds transfer_stall_limit();

enum class ClientKind { kGeneral, kAuth, kProbe };

// A host name answered by a fixed address instead of DNS. The TLS server name and the Host header
// stay the host name; the port is the request's: the one the address names, else its scheme's
// (80 or 443).
struct HostOverride {
  std::string host;     // ASCII lower case
  std::string address;  // IPv4 or IPv6 text, no brackets
  bool operator==(const HostOverride&) const = default;
};

struct HttpClientSettings {
  ClientKind kind = ClientKind::kGeneral;
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds total_timeout{0};  // per request; 0: none
  long max_redirects = 0;                      // 0: redirects are answers, not followed
  bool https_only = false;                     // requests and redirects to http:// are refused
  HeaderList default_headers;                  // sent with every request of the client
  std::uint64_t max_idle_connections = 0;      // per session; 0: the transport's default
  std::vector<HostOverride> overrides;
  ProxySettings proxy;
  std::shared_ptr<const std::string> roots_pem;  // trusted root certificates (PEM); required
  std::chrono::seconds tcp_keepalive{15};
  std::chrono::seconds idle_timeout{90};  // an idle connection older than this is not reused
};

enum class HttpMethod { kGet, kHead, kPost };

struct HttpRequest {
  HttpMethod method = HttpMethod::kGet;
  std::string url;
  // Extra fields; a field replaces a default header of the client with the same name.
  // Authorization is always sensitive.
  HeaderList headers;
  std::string body;  // sent with POST
  // Fails the request as a time-out when no body byte arrives for this long; 0: no limit. Only
  // body bytes count: a server that trickles its head or repeats interim answers ("100
  // Continue") forever stalls as surely as a silent one.
  std::chrono::milliseconds stall_limit{0};
  // Checked while the transfer runs, also while no byte arrives: once set, the request ends with
  // kCancelled within about a tenth of a second. May be null.
  const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
  int status = 0;
  HeaderList headers;  // the final response's fields (after redirects), as received
  std::string body;    // the collected body (`fetch`); empty when streamed
  std::string url;     // the final address after redirects
};

enum class HttpErrorKind {
  kConnect,       // name resolution, TCP connect or proxy connect failed
  kTls,           // TLS handshake or certificate check failed
  kTimeout,       // connect, total or stall time-out, or a timed-out read or write
  kTransfer,      // any other failure to send or receive: reset, malformed answer, refused scheme
  kCancelled,     // the request's cancel flag was set
  kBodyTooLarge,  // the collected body passed its cap (counted as it arrived)
  kStopped,       // a response handler asked to stop
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::kTransfer;
  std::string text;  // the transport's or the system's description; never a header value

  // The request could not be sent or answered (the first four kinds).
  bool is_transport() const;
  // A connection failure or a time-out: the kinds that make the connection route doubtful.
  bool is_connection_failure() const;
};

// The response, or the error that ended the request.
using HttpResult = Result<HttpResponse, HttpError>;

// Receives a streamed response. Both functions run on the requesting thread, inside the transfer;
// returning false ends the request with kStopped. An exception leaving them also stops it (its
// text becomes the error's).
struct ResponseHandler {
  // Once, with the final response's status and headers, before its first body piece (or at the
  // end when it has no body). May be empty.
  std::function<bool(const HttpResponse& head)> on_head;
  // Each body piece as it arrives (decoded when the server sent it gzip-encoded).
  std::function<bool(std::string_view piece)> on_body;
};

struct ClientCore;

// One thread's connection state. Not for concurrent use; movable. Requests of one session reuse
// its open connections.
class HttpSession {
 public:
  HttpSession(HttpSession&&) noexcept;
  HttpSession& operator=(HttpSession&&) noexcept;
  ~HttpSession();

  // Sends the request and collects the body; a body longer than `body_cap` bytes ends the request
  // with kBodyTooLarge as soon as the cap is passed.
  HttpResult fetch(const HttpRequest& request, std::uint64_t body_cap = kNoBodyCap);
  // Sends the request and hands the response to `handler` piece by piece.
  HttpResult stream(const HttpRequest& request, const ResponseHandler& handler);

 private:
  friend class HttpClient;
  struct Handles;
  explicit HttpSession(std::shared_ptr<const ClientCore> core);
  HttpResult perform(const HttpRequest& request, const ResponseHandler* handler,
                     std::uint64_t body_cap);

  std::shared_ptr<const ClientCore> core_;
  std::unique_ptr<Handles> handles_;  // created on the first request
};

// A client: cheap to copy (copies share the settings and the DNS and TLS-session caches), safe to
// use from several threads, each with its own session.
class HttpClient {
 public:
  // Error: the plain text of what failed (no trusted roots, the transport could not be set up).
  static Result<HttpClient> build(HttpClientSettings settings);

  const HttpClientSettings& settings() const;
  HttpSession session() const;
  // One request on a fresh session (its connections close with it).
  HttpResult fetch(const HttpRequest& request, std::uint64_t body_cap = kNoBodyCap) const;

 private:
  explicit HttpClient(std::shared_ptr<const ClientCore> core) : core_(std::move(core)) {}
  std::shared_ptr<const ClientCore> core_;
};

struct UrlParts {
  std::string scheme;                 // lower case
  std::string host;                   // lower case; an IPv6 address keeps its brackets
  std::optional<std::uint16_t> port;  // only when the address names one
};

// Parses an absolute address (net/url.hpp, any scheme). None when it does not parse or has no
// host.
std::optional<UrlParts> parse_url(std::string_view url);

}  // namespace tl::net
