// The WinHTTP backend (Windows). One request on a session's WinHTTP session handle: redirects,
// host overrides, proxies and content decoding are done here rather than by WinHTTP, so that they
// behave as on every other system.
//
// WinHTTP runs asynchronously: the requesting thread starts each step (send, receive the head)
// and waits for its completion in slices of 50 ms, checking the cancel flag, the stall limit and
// the total time-out between them. The body is read by the status callback itself: each
// completed read starts the next query and each answered query the next read, into a ring the
// requesting thread empties, so that a body does not cost two thread hand-overs per piece (some
// systems answer a query with a few kilobytes at a time). A request it gives up on is closed and
// left to WinHTTP; what WinHTTP may still write into (the ring, the request body) belongs to an
// `Exchange` that the status callback releases only when WinHTTP reports the handle gone.
//
// Host overrides: WinHTTP has no way to connect to another address than the name's, so an
// overridden request connects to the override's address itself and sends the host's name in the
// Host header. Its TLS handshake then names the address, not the host (no server name
// indication), WinHTTP's own name check is turned off, and the certificate's name is checked
// against the host by check_server_certificate before the request is sent.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "base/strings.hpp"
#include "net/content_decoding.hpp"
#include "net/http_winhttp.hpp"
#include "net/ip_address.hpp"
#include "net/url.hpp"

namespace tl::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kWaitSlice = std::chrono::milliseconds(50);
// The body's ring: the callback reads into it while the requesting thread decodes and hands on
// what it holds. The reader is woken once this much waits for it (and at the end, on a failure,
// and after each wait slice in any case, so a slow trickle still reaches it).
constexpr std::size_t kRingSize = 256 * 1024;
constexpr std::size_t kWakeAt = 64 * 1024;
// The callback reads on from inside its own completions; a system that completes a read at once
// may call it back on the same stack, so past this depth it leaves the next step to the reader.
constexpr int kMaxPumpDepth = 8;

// The system's slim lock and condition variable. Every step of a request hands its completion
// from a WinHTTP thread to the requesting one, tens of thousands of times a gigabyte; these need
// no kernel object, where the std::mutex and std::condition_variable of MinGW's thread library
// stand on events and semaphores, a system call each time (under wine a round trip to its
// server).
class SlimLock {
 public:
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }
  // Waits for a wake-up or `slice`, the lock held by the caller released meanwhile.
  void wait(CONDITION_VARIABLE& changed, std::chrono::milliseconds slice) {
    SleepConditionVariableSRW(&changed, &lock_, static_cast<DWORD>(slice.count()), 0);
  }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

// One WinHTTP request handle and what WinHTTP's callbacks share with the requesting thread.
// Owned jointly by the requesting thread and, from its handle's creation until
// WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING, by the handle's context value.
struct Exchange {
  std::shared_ptr<const ClientCore> core;
  std::wstring check_host;  // the name the certificate must carry; empty: plain http
  std::string body;         // the request body, alive while WinHTTP may send it
  std::unique_ptr<char[]> ring{new char[kRingSize]};

  SlimLock mutex;  // guards the fields below
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
  bool completed = false;  // the step in flight has finished
  DWORD error = 0;         // its WinHTTP error, 0 on success
  DWORD count = 0;         // bytes available or read
  std::string refusal;     // why the server's certificate was refused

  // The body, read by the callback (`pumping`) into `ring`: bytes [consumed, written) of the body
  // are in it, at their offsets modulo its size. The callback writes only past `written`, the
  // reader reads only before it. Exactly one side starts each step: the callback while
  // `pump_idle` is false, the reader after turning it false.
  bool pumping = false;
  bool pump_idle = true;  // no step in flight: the reader starts the next
  bool body_end = false;  // WinHTTP reported the end of the body
  DWORD pump_error = 0;   // a step failed
  std::uint64_t written = 0;
  std::uint64_t consumed = 0;
  Clock::time_point last_arrival = Clock::now();

  std::atomic<HINTERNET> handle{nullptr};  // taken by whoever closes it, once
  DWORD_PTR context = 0;                   // the handle's context value (owns a reference)

  void close() {
    HINTERNET h = handle.exchange(nullptr);
    if (h != nullptr) WinHttpCloseHandle(h);
  }
  void complete(DWORD step_error, DWORD step_count) {
    {
      std::lock_guard lock(mutex);
      completed = true;
      error = step_error;
      count = step_count;
    }
    WakeAllConditionVariable(&changed);
  }
};

using ExchangeRef = std::shared_ptr<Exchange>;

// Ends the pump: the body's end (`error` 0) or a failed step. The reader takes it from here.
void pump_stop(Exchange& x, DWORD error, bool end) {
  {
    std::lock_guard lock(x.mutex);
    x.pump_idle = true;
    if (end) x.body_end = true;
    if (error != 0 && x.pump_error == 0) x.pump_error = error;
  }
  WakeAllConditionVariable(&x.changed);
}

// Asks WinHTTP how much of the body it holds; the answer comes to pump_available.
void pump_query(Exchange& x, HINTERNET handle) {
  if (!WinHttpQueryDataAvailable(handle, nullptr)) pump_stop(x, GetLastError(), false);
}

thread_local int pump_depth = 0;

// WinHTTP holds `available` bytes of the body: read as many as fit in the ring's free stretch.
void pump_available(Exchange& x, HINTERNET handle, DWORD available) {
  if (available == 0) {
    pump_stop(x, 0, true);
    return;
  }
  char* into = nullptr;
  DWORD want = 0;
  {
    std::lock_guard lock(x.mutex);
    std::size_t at = static_cast<std::size_t>(x.written % kRingSize);
    std::size_t free = kRingSize - static_cast<std::size_t>(x.written - x.consumed);
    std::size_t stretch = std::min({kRingSize - at, free, static_cast<std::size_t>(available)});
    if (stretch == 0) {
      // Full (the reader freed nothing since the last read): it queries again when it has.
      x.pump_idle = true;
    } else {
      into = x.ring.get() + at;
      want = static_cast<DWORD>(stretch);
    }
  }
  if (into == nullptr) {
    WakeAllConditionVariable(&x.changed);
    return;
  }
  if (!WinHttpReadData(handle, into, want, nullptr)) pump_stop(x, GetLastError(), false);
}

// A read of the body completed with `count` bytes: query for more while the ring has room.
void pump_read(Exchange& x, HINTERNET handle, DWORD count) {
  if (count == 0) {
    pump_stop(x, 0, true);
    return;
  }
  bool wake = false;
  bool go_on = false;
  {
    std::lock_guard lock(x.mutex);
    std::uint64_t before = x.written - x.consumed;
    x.written += count;
    x.last_arrival = Clock::now();
    std::uint64_t held = x.written - x.consumed;
    go_on = held < kRingSize && pump_depth < kMaxPumpDepth;
    if (!go_on) x.pump_idle = true;
    wake = !go_on || (before < kWakeAt && held >= kWakeAt);
  }
  if (wake) WakeAllConditionVariable(&x.changed);
  if (go_on) {
    ++pump_depth;
    pump_query(x, handle);
    --pump_depth;
  }
}

void CALLBACK on_winhttp_status(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                                DWORD length) {
  if (context == 0) return;
  auto* holder = reinterpret_cast<ExchangeRef*>(context);
  Exchange& x = **holder;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
      // After the handshake, before the request line leaves: the one place to refuse the peer.
      if (!x.check_host.empty()) {
        if (auto refused = check_server_certificate(handle, *x.core, x.check_host)) {
          {
            std::lock_guard lock(x.mutex);
            x.refusal = std::move(*refused);
          }
          x.close();
          x.complete(ERROR_WINHTTP_SECURE_FAILURE, 0);
        }
      }
      break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      x.complete(0, 0);
      break;
    // Queries and reads are the body's, read by the callback itself (see read_body).
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      pump_available(x, handle, info != nullptr ? *static_cast<DWORD*>(info) : 0);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      pump_read(x, handle, length);
      break;
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
      x.complete(0, info != nullptr ? *static_cast<DWORD*>(info) : 0);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      DWORD error = info != nullptr ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError
                                    : static_cast<DWORD>(ERROR_WINHTTP_INTERNAL_ERROR);
      error = error == 0 ? static_cast<DWORD>(ERROR_WINHTTP_INTERNAL_ERROR) : error;
      if (x.pumping) {
        pump_stop(x, error, false);
      } else {
        x.complete(error, 0);
      }
      break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      delete holder;
      break;
    default:
      break;
  }
}

// Why the launcher ended a request itself.
enum class EndReason { kNone, kCancelled, kStalled, kTotalTimeout };

// State of one request across its redirects.
struct Transfer {
  const HttpRequest* request = nullptr;
  const ResponseHandler* handler = nullptr;  // null: collect the body
  std::uint64_t body_cap = kNoBodyCap;
  Clock::time_point deadline = Clock::time_point::max();
  Clock::time_point last_byte = Clock::now();
  HttpResponse response;
  std::uint64_t received = 0;

  EndReason due() const {
    if (request->cancel != nullptr && request->cancel->load(std::memory_order_relaxed)) {
      return EndReason::kCancelled;
    }
    Clock::time_point now = Clock::now();
    if (request->stall_limit.count() > 0 && now - last_byte > request->stall_limit) {
      return EndReason::kStalled;
    }
    if (now >= deadline) return EndReason::kTotalTimeout;
    return EndReason::kNone;
  }
};

HttpError error_of(EndReason reason, const Transfer& t) {
  switch (reason) {
    case EndReason::kCancelled:
      return HttpError{HttpErrorKind::kCancelled, "the request was cancelled"};
    case EndReason::kStalled:
      return HttpError{HttpErrorKind::kTimeout,
                       "no data arrived for " + stall_text(t.request->stall_limit)};
    case EndReason::kTotalTimeout:
    case EndReason::kNone:
      break;
  }
  return HttpError{HttpErrorKind::kTimeout, "the request took longer than it may"};
}

HttpError winhttp_failure(DWORD code) {
  return HttpError{winhttp_error_kind(code), winhttp_error_text(code)};
}

HttpError last_failure() {
  return winhttp_failure(GetLastError());
}

// Waits until the step in flight completes, or the request is due to end. On an end the handle
// is closed and the error returned.
std::optional<HttpError> await_step(Exchange& x, const Transfer& t) {
  std::unique_lock lock(x.mutex);
  while (!x.completed) {
    x.mutex.wait(x.changed, kWaitSlice);
    if (x.completed) break;
    EndReason reason = t.due();
    if (reason != EndReason::kNone) {
      lock.unlock();
      x.close();
      return error_of(reason, t);
    }
  }
  x.completed = false;
  if (!x.refusal.empty()) return HttpError{HttpErrorKind::kTls, x.refusal};
  if (x.error != 0) return winhttp_failure(x.error);
  return std::nullopt;
}

// Starts a step (the call returns FALSE when it could not be started) and waits for it.
template <class Start>
std::optional<HttpError> run_step(Exchange& x, const Transfer& t, Start start) {
  {
    std::lock_guard lock(x.mutex);
    x.completed = false;
    x.error = 0;
    x.count = 0;
  }
  if (!start()) {
    DWORD code = GetLastError();
    std::lock_guard lock(x.mutex);
    if (!x.refusal.empty()) return HttpError{HttpErrorKind::kTls, x.refusal};
    return winhttp_failure(code);
  }
  return await_step(x, t);
}

bool host_in_list(std::string_view host, std::string_view list) {
  for (const auto& entry : split(list, ',')) {
    std::string_view name = trim(entry);
    if (name == "*") return true;
    if (!name.empty() && name.front() == '.') name.remove_prefix(1);
    if (name.empty()) continue;
    if (iequals_ascii(host, name)) return true;
    if (host.size() > name.size() && iends_with_ascii(host, name) &&
        host[host.size() - name.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

// The proxy the environment names for this address ("host:port" as WinHTTP takes it), "" for a
// direct connection, nullopt when the environment names none (the system's settings apply).
Result<std::optional<std::wstring>, HttpError> environment_proxy(const ProxySettings& proxy,
                                                                 const Url& url) {
  const std::string& named = proxy.for_scheme(url.scheme);
  if (named.empty()) return std::optional<std::wstring>();
  if (host_in_list(url.host, proxy.no_proxy)) return std::optional<std::wstring>(L"");
  std::string text = named.find("://") == std::string::npos ? "http://" + named : named;
  auto parsed = parse_absolute_url(text);
  if (!parsed || parsed->scheme != "http" || parsed->host.empty()) {
    return HttpError{HttpErrorKind::kConnect, "the proxy " + named + " is not an http:// proxy"};
  }
  return std::optional<std::wstring>(
      widen(parsed->host + ":" + std::to_string(parsed->effective_port())));
}

const HostOverride* override_for(const HttpClientSettings& s, const Url& url) {
  std::string host = ascii_lower(url.host);
  for (const auto& o : s.overrides) {
    if (o.host == host) return &o;
  }
  return nullptr;
}

std::string_view verb_of(HttpMethod method) {
  switch (method) {
    case HttpMethod::kHead:
      return "HEAD";
    case HttpMethod::kPost:
      return "POST";
    case HttpMethod::kGet:
      break;
  }
  return "GET";
}

// The request target with every byte WinHTTP might mangle percent-encoded.
std::wstring wire_target(const Url& url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : url.target()) {
    auto u = static_cast<unsigned char>(c);
    if (u > 0x20 && u < 0x7f) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return widen(out);
}

std::wstring header_block(const HeaderList& fields) {
  std::string block;
  for (const auto& field : fields.fields()) {
    block += field.name;
    block += ": ";
    block += field.value;
    block += "\r\n";
  }
  return widen(block);
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The response's status and fields as WinHTTP received them.
bool read_head(HINTERNET handle, HttpResponse& response) {
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  response.status = static_cast<int>(status);
  size = 0;
  WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                           raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  raw.resize(size / sizeof(wchar_t));
  response.headers = HeaderList();
  bool status_line = true;
  for (const auto& line_text : split(narrow(raw), '\n')) {
    std::string_view line = line_text;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (status_line) {
      status_line = false;
      continue;
    }
    if (line.empty()) continue;
    if (line.front() == ' ' || line.front() == '\t') {
      response.headers.extend_last(trim_ows(line));
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    response.headers.add(std::string(trim_ows(line.substr(0, colon))),
                         std::string(trim_ows(line.substr(colon + 1))));
  }
  return true;
}

// Hands a decoded piece of body to the collector or the handler. False when the request must
// end: `stop` then holds the error.
bool take_piece(Transfer& t, std::string_view piece, std::optional<HttpError>& stop) {
  if (t.handler == nullptr) {
    if (piece.size() > t.body_cap - t.received) {
      stop = HttpError{HttpErrorKind::kBodyTooLarge,
                       "the answer is larger than " + std::to_string(t.body_cap) + " bytes"};
      return false;
    }
    t.response.body.append(piece);
    t.received += piece.size();
    return true;
  }
  t.received += piece.size();
  if (!t.handler->on_body) return true;
  std::string text;
  try {
    if (t.handler->on_body(piece)) return true;
    text = "stopped by the response handler";
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "the response handler failed";
  }
  stop = HttpError{HttpErrorKind::kStopped, std::move(text)};
  return false;
}

std::optional<HttpError> deliver_head(Transfer& t) {
  if (t.handler == nullptr || !t.handler->on_head) return std::nullopt;
  std::string text;
  try {
    if (t.handler->on_head(t.response)) return std::nullopt;
    text = "stopped by the response handler";
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "the response handler failed";
  }
  return HttpError{HttpErrorKind::kStopped, std::move(text)};
}

// One hop of a request: what it sends.
struct Hop {
  Url url;
  HttpMethod method = HttpMethod::kGet;
  HeaderList fields;
  std::string body;
  bool offer_coding = true;  // Accept-Encoding sent, so a coded answer is decoded
};

// Opens the request handle of one hop with every option set; the exchange holds it. `proxied`:
// the session goes through a proxy.
std::optional<HttpError> open_hop(HINTERNET session, const std::shared_ptr<const ClientCore>& core,
                                  const Hop& hop, bool proxied, HINTERNET& connect,
                                  const ExchangeRef& x) {
  const HttpClientSettings& s = core->settings;
  const bool tls = hop.url.scheme == "https";
  // An override is the address to connect to; through a proxy the proxy resolves the name.
  const HostOverride* o = proxied ? nullptr : override_for(s, hop.url);
  std::wstring server = widen(o != nullptr ? o->address : hop.url.host);
  if (o == nullptr && server.size() > 2 && server.front() == L'[') {
    server = server.substr(1, server.size() - 2);
  }
  connect = WinHttpConnect(session, server.c_str(), hop.url.effective_port(), 0);
  if (connect == nullptr) return last_failure();

  std::wstring verb = widen(verb_of(hop.method));
  std::wstring target = wire_target(hop.url);
  DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                (tls ? WINHTTP_FLAG_SECURE : 0);
  HINTERNET handle = WinHttpOpenRequest(connect, verb.c_str(), target.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
  if (handle == nullptr) return last_failure();
  x->handle = handle;
  auto* holder = new ExchangeRef(x);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(holder);
  x->context = context;
  if (!WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
    HttpError failed = last_failure();
    delete holder;  // no context: no closing callback will release it
    x->close();
    return failed;
  }

  DWORD disabled =
      WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
  bool ok = WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof(disabled));
  if (tls) {
    // The launcher's roots decide (see check_server_certificate); WinHTTP's store does not.
    // WinHTTP's own name check stays for a DNS name reached by that name; an override's address
    // and an IP address are checked by name there instead (some systems match no IP address).
    DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    if (o != nullptr || parse_ip_address(hop.url.host) ||
        (hop.url.host.size() > 2 && hop.url.host.front() == '[')) {
      security |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    }
    ok = ok && WinHttpSetOption(handle, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof(security));
    x->check_host = widen(ascii_lower(hop.url.host));
    if (x->check_host.size() > 2 && x->check_host.front() == L'[') {
      x->check_host = x->check_host.substr(1, x->check_host.size() - 2);
    }
  }
  HeaderList fields = hop.fields;
  if (o != nullptr) fields.set("Host", hop.url.authority());
  if (hop.offer_coding) fields.set("Accept-Encoding", "gzip, deflate");
  std::wstring block = header_block(fields);
  if (ok && !block.empty()) {
    ok = WinHttpAddRequestHeaders(handle, block.c_str(), static_cast<DWORD>(block.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
  }
  if (!ok) {
    HttpError failed = last_failure();
    x->close();
    return failed;
  }
  return std::nullopt;
}

// The body length an answer announces, when it must have one (not for HEAD, 1xx, 204, 304).
std::optional<std::uint64_t> announced_length(HttpMethod method, const HttpResponse& response) {
  if (method == HttpMethod::kHead || response.status < 200 || response.status == 204 ||
      response.status == 304) {
    return std::nullopt;
  }
  const HttpHeader* field = response.headers.find("Content-Length");
  if (field == nullptr) return std::nullopt;
  std::string_view text = trim(field->value);
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Reads the body of the hop's response to its end. A connection that closes before the announced
// length arrived is a failed transfer (WinHTTP reports it as the end of the body on some systems).
std::optional<HttpError> read_body(Exchange& x, Transfer& t, ContentDecoder& decoder,
                                   std::optional<std::uint64_t> expected) {
  std::uint64_t raw = 0;
  std::optional<HttpError> stop;
  auto sink = [&](std::string_view piece) { return take_piece(t, piece, stop); };
  HINTERNET handle = x.handle.load();
  {
    std::lock_guard lock(x.mutex);
    x.pumping = true;
    x.pump_idle = false;
    x.last_arrival = Clock::now();
  }
  pump_query(x, handle);
  while (true) {
    std::string_view piece;
    bool restart = false;
    {
      std::unique_lock lock(x.mutex);
      while (x.written == x.consumed) {
        if (x.pump_error != 0) return winhttp_failure(x.pump_error);
        if (x.body_end) break;
        if (x.pump_idle) {
          x.pump_idle = false;
          x.last_arrival = Clock::now();  // waiting for the network starts now
          restart = true;
          break;
        }
        x.mutex.wait(x.changed, kWaitSlice);
        if (x.written != x.consumed) break;
        t.last_byte = x.last_arrival;
        if (EndReason reason = t.due(); reason != EndReason::kNone) {
          lock.unlock();
          x.close();
          return error_of(reason, t);
        }
      }
      if (x.written == x.consumed && x.body_end) break;
      if (x.written != x.consumed) {
        auto at = static_cast<std::size_t>(x.consumed % kRingSize);
        auto held = static_cast<std::size_t>(x.written - x.consumed);
        piece = std::string_view(x.ring.get() + at, std::min(held, kRingSize - at));
      }
    }
    if (restart) {
      pump_query(x, handle);
      continue;
    }
    raw += piece.size();
    if (!decoder.feed(piece, sink)) {
      if (stop) return stop;
      return HttpError{HttpErrorKind::kTransfer, decoder.error()};
    }
    {
      std::lock_guard lock(x.mutex);
      x.consumed += piece.size();
      if (x.pump_idle && !x.body_end && x.pump_error == 0) {
        x.pump_idle = false;
        x.last_arrival = Clock::now();
        restart = true;
      }
    }
    if (restart) pump_query(x, handle);
    if (EndReason reason = t.due(); reason == EndReason::kCancelled) return error_of(reason, t);
  }
  if (expected && raw < *expected) {
    return HttpError{HttpErrorKind::kTransfer, "the connection closed after " +
                                                   std::to_string(raw) + " of " +
                                                   std::to_string(*expected) + " bytes"};
  }
  if (!decoder.finish()) return HttpError{HttpErrorKind::kTransfer, decoder.error()};
  return std::nullopt;
}

// The next hop of a redirect, or the error that refuses it.
Result<Hop, HttpError> redirect_hop(const Hop& from, const HttpResponse& response,
                                    const HttpClientSettings& s) {
  std::string location = response.headers.value("Location");
  auto next_url = resolve_reference(from.url, trim(location));
  if (!next_url) {
    return HttpError{HttpErrorKind::kTransfer, "the redirect names a malformed address"};
  }
  bool allowed = next_url->scheme == "https" || (next_url->scheme == "http" && !s.https_only);
  if (!allowed) {
    return HttpError{HttpErrorKind::kTransfer,
                     "a redirect to a " + next_url->scheme + " address is refused"};
  }
  Hop next = from;
  // Credentials go only to the origin they were given for.
  if (next_url->scheme != from.url.scheme || !iequals_ascii(next_url->host, from.url.host) ||
      next_url->effective_port() != from.url.effective_port()) {
    for (const char* name : {"Authorization", "Cookie", "Proxy-Authorization"}) {
      next.fields.remove(name);
    }
  }
  next.url = std::move(*next_url);
  if (response.status == 303 ||
      (from.method == HttpMethod::kPost && (response.status == 301 || response.status == 302))) {
    if (next.method != HttpMethod::kHead) next.method = HttpMethod::kGet;
    next.body.clear();
    next.fields.remove("Content-Type");
  }
  return next;
}

}  // namespace

// A session's WinHTTP session handles, one per way out: the system's proxy settings (key ""),
// no proxy ("-"), or a proxy the environment names ("host:port"). WinHTTP takes a proxy per
// session handle (wine ignores one set on a request), and each keeps its own open connections.
struct HttpSession::Handles {
  std::map<std::wstring, HINTERNET> sessions;

  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() {
    for (auto& [key, session] : sessions) WinHttpCloseHandle(session);
  }
};

HttpSession::HttpSession(std::shared_ptr<const ClientCore> core) : core_(std::move(core)) {}
HttpSession::HttpSession(HttpSession&&) noexcept = default;
HttpSession& HttpSession::operator=(HttpSession&&) noexcept = default;
HttpSession::~HttpSession() = default;

namespace {

// A WinHTTP session with the client's fixed settings: asynchronous, the way out `proxy` names (see
// Handles), the connect time-out, TLS 1.2 at least and HTTP/2 where the system has it.
HINTERNET open_winhttp_session(const HttpClientSettings& s, const std::wstring& proxy) {
  std::wstring agent = widen(s.user_agent);
  HINTERNET session = nullptr;
  if (proxy == L"-") {
    session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  } else if (!proxy.empty()) {
    session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                          WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  } else {
    session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  }
  if (session == nullptr && proxy.empty()) {
    // Systems before Windows 8.1 (and wine) know only the older setting.
    session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  }
  if (session == nullptr) return nullptr;
  auto connect_ms = static_cast<int>(s.connect_timeout.count());
  // Sends and receives wait as long as the request may: its stall limit and total time-out are
  // watched by the waiting thread.
  bool ok = WinHttpSetTimeouts(session, connect_ms, connect_ms, 0, 0);
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols))) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // a system without TLS 1.3
    ok = ok &&
         WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols));
  }
  DWORD http2 = WINHTTP_PROTOCOL_FLAG_HTTP2;
  (void)WinHttpSetOption(session, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &http2, sizeof(http2));
  DWORD notices = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                  WINHTTP_CALLBACK_FLAG_SEND_REQUEST;
  ok = ok && WinHttpSetStatusCallback(session, on_winhttp_status, notices, 0) !=
                 WINHTTP_INVALID_STATUS_CALLBACK;
  if (!ok) {
    WinHttpCloseHandle(session);
    return nullptr;
  }
  return session;
}

}  // namespace

HttpResult HttpSession::perform(const HttpRequest& request, const ResponseHandler* handler,
                                std::uint64_t body_cap) {
  const HttpClientSettings& s = core_->settings;
  auto url = parse_absolute_url(request.url);
  if (!url || url->host.empty()) {
    return HttpError{HttpErrorKind::kTransfer, "the address " + request.url + " is malformed"};
  }
  if (url->scheme != "https" && (url->scheme != "http" || s.https_only)) {
    return HttpError{HttpErrorKind::kTransfer, "the " + url->scheme + " scheme is refused"};
  }
  if (!handles_) handles_ = std::make_unique<Handles>();

  Transfer t;
  t.request = &request;
  t.handler = handler;
  t.body_cap = body_cap;
  if (s.total_timeout.count() > 0) t.deadline = Clock::now() + s.total_timeout;

  Hop hop;
  hop.url = std::move(*url);
  hop.method = request.method;
  hop.fields = s.default_headers;
  for (const auto& field : request.headers.fields()) {
    hop.fields.set(field.name, field.value, field.sensitive);
  }
  // A ranged request is answered in the bytes of the stored file: no content coding is offered
  // for it, so offsets stay offsets.
  hop.offer_coding = !hop.fields.has("Range");
  if (request.method == HttpMethod::kPost) hop.body = request.body;

  for (long redirects = 0;; ++redirects) {
    auto x = std::make_shared<Exchange>();
    x->core = core_;
    x->body = hop.body;
    auto proxy = environment_proxy(s.proxy, hop.url);
    if (!proxy) return proxy.error();
    std::wstring way = !proxy->has_value() ? L"" : (*proxy)->empty() ? L"-" : **proxy;
    HINTERNET& session = handles_->sessions[way];
    if (session == nullptr) session = open_winhttp_session(s, way);
    if (session == nullptr) {
      handles_->sessions.erase(way);
      return HttpError{HttpErrorKind::kTransfer, "WinHTTP could not set up a session"};
    }
    const bool proxied = way != L"" && way != L"-";
    HINTERNET connect = nullptr;
    auto opened = open_hop(session, core_, hop, proxied, connect, x);
    struct ConnectCloser {
      HINTERNET& h;
      ~ConnectCloser() {
        if (h != nullptr) WinHttpCloseHandle(h);
      }
    } connect_closer{connect};
    struct RequestCloser {
      Exchange& x;
      ~RequestCloser() { x.close(); }
    } request_closer{*x};
    if (opened) return *opened;

    HINTERNET handle = x->handle.load();
    auto body_size = static_cast<DWORD>(x->body.size());
    DWORD_PTR context = x->context;
    // The head goes first and the body only once the send has completed: the server's
    // certificate is checked as the request is about to leave, and a refused server must not
    // receive the body (a sign-in's password) even where closing the request there does not stop
    // the head already on its way.
    if (auto failed = run_step(*x, t, [&] {
          return WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                    WINHTTP_NO_REQUEST_DATA, 0, body_size, context);
        })) {
      return *failed;
    }
    for (DWORD sent = 0; sent < body_size;) {
      if (auto failed = run_step(*x, t, [&] {
            return WinHttpWriteData(handle, x->body.data() + sent, body_size - sent, nullptr);
          })) {
        return *failed;
      }
      if (x->count == 0)
        return HttpError{HttpErrorKind::kTransfer, "the request body was not sent"};
      sent += x->count;
    }
    if (auto failed = run_step(*x, t, [&] { return WinHttpReceiveResponse(handle, nullptr); })) {
      return *failed;
    }
    HttpResponse head;
    if (!read_head(handle, head)) return last_failure();
    head.url = hop.url.text();

    if (s.max_redirects > 0 && is_redirect(head.status) && head.headers.has("Location")) {
      if (redirects >= s.max_redirects) {
        return HttpError{HttpErrorKind::kTransfer,
                         "Maximum (" + std::to_string(s.max_redirects) + ") redirects followed"};
      }
      auto next = redirect_hop(hop, head, s);
      if (!next) return next.error();
      hop = std::move(*next);
      continue;
    }

    t.response = std::move(head);
    if (auto stopped = deliver_head(t)) return *stopped;
    ContentDecoder decoder(hop.offer_coding ? t.response.headers.value("Content-Encoding") : "");
    if (auto failed = read_body(*x, t, decoder, announced_length(hop.method, t.response))) {
      return *failed;
    }
    return std::move(t.response);
  }
}

}  // namespace tl::net
