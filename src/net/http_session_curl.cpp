// The libcurl backend (Linux). One request on a session's libcurl handles: options, the transfer
// loop with its cancellation checks, response parsing and the classification of failures.

#include <cerrno>
#include <chrono>
#include <exception>
#include <optional>
#include <system_error>

#include "base/strings.hpp"
#include "net/http_curl.hpp"

namespace tl::net {

namespace {

// How long the transfer loop waits for socket activity before it looks at the cancel flag again.
constexpr int kPollSliceMs = 50;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool slist_append(Slist& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (next == nullptr) return false;
  (void)list.release();
  list.reset(next);
  return true;
}

// Why the launcher stopped a transfer itself.
enum class StopReason { kNone, kCancelled, kBodyTooLarge, kHandler, kStalled };

// State of one transfer, shared with libcurl's callbacks.
struct Transfer {
  CURL* easy = nullptr;
  const HttpRequest* request = nullptr;
  const ResponseHandler* handler = nullptr;  // null: collect the body
  std::uint64_t body_cap = kNoBodyCap;
  HttpResponse response;
  bool head_delivered = false;
  std::uint64_t received = 0;
  StopReason stop = StopReason::kNone;
  std::string stop_text;
  // When the last body byte arrived (the start until the first one). Header lines do not move
  // it: interim answers and a head sent byte by byte are no progress towards the body.
  std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();

  bool cancel_requested() const {
    return request->cancel != nullptr && request->cancel->load(std::memory_order_relaxed);
  }

  // Hands the head to the handler once. False when the handler wants to stop.
  bool deliver_head() {
    if (head_delivered) return true;
    head_delivered = true;
    char* url = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
      response.url = url;
    }
    if (response.status == 0) {
      long code = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
      response.status = static_cast<int>(code);
    }
    if (handler == nullptr || !handler->on_head) return true;
    try {
      if (handler->on_head(response)) return true;
      stop_text = "stopped by the response handler";
    } catch (const std::exception& e) {
      stop_text = e.what();
    } catch (...) {
      stop_text = "the response handler failed";
    }
    stop = StopReason::kHandler;
    return false;
  }
};

std::string_view strip_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t total = size * count;
  std::string_view raw(data, total);
  if (t->head_delivered) return total;  // trailers after the body are not kept
  if (raw.starts_with("HTTP/")) {
    // A new response begins (an interim 1xx answer or a redirect came before).
    t->response.headers = HeaderList();
    t->response.status = 0;
    std::string_view line = strip_line_end(raw);
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      int status = 0;
      for (char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') break;
        status = status * 10 + (c - '0');
      }
      t->response.status = status;
    }
    return total;
  }
  std::string_view line = strip_line_end(raw);
  if (line.empty()) return total;
  if (line.front() == ' ' || line.front() == '\t') {
    // An obsolete folded line continues the previous field.
    t->response.headers.extend_last(trim_ows(line));
    return total;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return total;
  t->response.headers.add(std::string(trim_ows(line.substr(0, colon))),
                          std::string(trim_ows(line.substr(colon + 1))));
  return total;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t total = size * count;
  t->last_byte = std::chrono::steady_clock::now();
  if (t->cancel_requested()) {
    t->stop = StopReason::kCancelled;
    return 0;
  }
  if (!t->deliver_head()) return 0;
  std::string_view piece(data, total);
  if (t->handler == nullptr) {
    if (total > t->body_cap - t->received) {
      t->stop = StopReason::kBodyTooLarge;
      t->stop_text = "the answer is larger than " + std::to_string(t->body_cap) + " bytes";
      return 0;
    }
    if (t->received == 0) {
      // One allocation of the announced size instead of a doubling string: a 12 MB document
      // would otherwise be copied and its memory touched about twice over. The announcement is
      // the server's word: it is believed only up to the body's cap and a bound of its own, so a
      // false length cannot make the launcher reserve memory it will never fill.
      constexpr std::uint64_t kMostReserved = 256ull << 20;
      curl_off_t announced = -1;
      if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
          announced > 0 && static_cast<std::uint64_t>(announced) <= t->body_cap &&
          static_cast<std::uint64_t>(announced) <= kMostReserved) {
        t->response.body.reserve(static_cast<std::size_t>(announced));
      }
    }
    t->response.body.append(piece);
    t->received += total;
    return total;
  }
  t->received += total;
  if (!t->handler->on_body) return total;
  try {
    if (t->handler->on_body(piece)) return total;
    t->stop_text = "stopped by the response handler";
  } catch (const std::exception& e) {
    t->stop_text = e.what();
  } catch (...) {
    t->stop_text = "the response handler failed";
  }
  t->stop = StopReason::kHandler;
  return 0;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->cancel_requested()) return 0;
  t->stop = StopReason::kCancelled;
  return 1;
}

HttpErrorKind classify(CURLcode code, long os_errno) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return HttpErrorKind::kConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return HttpErrorKind::kTls;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::kTimeout;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return os_errno == static_cast<long>(std::errc::timed_out) ? HttpErrorKind::kTimeout
                                                                 : HttpErrorKind::kTransfer;
    default:
      return HttpErrorKind::kTransfer;
  }
}

std::string header_line(const HttpHeader& field) {
  // An empty value is written "Name;": libcurl reads "Name:" as "do not send this field".
  if (field.value.empty()) return field.name + ";";
  return field.name + ": " + field.value;
}

std::string resolve_address(const std::string& address) {
  return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

}  // namespace

struct HttpSession::Handles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;  // holds the session's cache of open connections
  char error[CURL_ERROR_SIZE] = {};

  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() {
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

HttpSession::HttpSession(std::shared_ptr<const ClientCore> core) : core_(std::move(core)) {}
HttpSession::HttpSession(HttpSession&&) noexcept = default;
HttpSession& HttpSession::operator=(HttpSession&&) noexcept = default;
HttpSession::~HttpSession() = default;

namespace {

constexpr long kReceiveBuffer = 128 * 1024;

// Sets the options that stay the same for every request of a session.
bool set_fixed_options(CURL* easy, CURLM* multi, const ClientCore& core, char* error) {
  const HttpClientSettings& s = core.settings;
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_SHARE, core.share);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, error);
  set(CURLOPT_USERAGENT, s.user_agent.c_str());
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(s.total_timeout.count()));
  set(CURLOPT_FOLLOWLOCATION, s.max_redirects > 0 ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, s.max_redirects);
  const char* protocols = s.https_only ? "https" : "http,https";
  set(CURLOPT_PROTOCOLS_STR, protocols);
  set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  set(CURLOPT_TCP_KEEPALIVE, 1L);
  set(CURLOPT_TCP_KEEPIDLE, static_cast<long>(s.tcp_keepalive.count()));
  set(CURLOPT_TCP_KEEPINTVL, static_cast<long>(s.tcp_keepalive.count()));
  set(CURLOPT_MAXAGE_CONN, static_cast<long>(s.idle_timeout.count()));
  // Only the client's own roots are trusted: no bundle file, no folder of the system.
  curl_blob roots{const_cast<char*>(s.roots_pem->data()), s.roots_pem->size(), CURL_BLOB_NOCOPY};
  set(CURLOPT_CAINFO_BLOB, &roots);
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // TLS 1.2 at least, whatever the system's TLS library would still accept.
  set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, on_progress);
  set(CURLOPT_HEADERFUNCTION, on_header);
  set(CURLOPT_WRITEFUNCTION, on_body);
  // Large bodies arrive in pieces of up to this size: fewer receive calls and handler calls per
  // byte than libcurl's 16 KiB default.
  set(CURLOPT_BUFFERSIZE, kReceiveBuffer);
  if (s.max_idle_connections > 0) {
    ok = ok && curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS,
                                 static_cast<long>(s.max_idle_connections)) == CURLM_OK;
  }
  return ok;
}

// Header fields (the client's defaults, then the request's own) and host overrides (for the ports
// of both schemes, as a redirect may change the scheme, and for the port the address names) as
// libcurl's lists, then every option of this request. The lists must outlive the transfer.
std::optional<HttpError> set_request_options(CURL* easy, const HttpClientSettings& s,
                                             const HttpRequest& request, Transfer& t,
                                             Slist& header_list, Slist& resolve_list) {
  HeaderList fields = s.default_headers;
  for (const auto& field : request.headers.fields()) {
    fields.set(field.name, field.value, field.sensitive);
  }
  bool ok = true;
  for (const auto& field : fields.fields())
    ok = ok && slist_append(header_list, header_line(field));
  if (!fields.has("Expect")) ok = ok && slist_append(header_list, "Expect:");
  if (request.method == HttpMethod::kPost && !fields.has("Content-Type")) {
    ok = ok && slist_append(header_list, "Content-Type:");
  }

  auto parts = parse_url(request.url);
  for (const auto& o : s.overrides) {
    std::string address = resolve_address(o.address);
    ok = ok && slist_append(resolve_list, o.host + ":443:" + address);
    ok = ok && slist_append(resolve_list, o.host + ":80:" + address);
    if (parts && parts->port && *parts->port != 443 && *parts->port != 80) {
      ok = ok &&
           slist_append(resolve_list, o.host + ":" + std::to_string(*parts->port) + ":" + address);
    }
  }
  if (!ok) return HttpError{HttpErrorKind::kTransfer, "out of memory"};

  auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_HTTPHEADER, header_list.get());
  set(CURLOPT_RESOLVE, resolve_list.get());
  // A ranged request is answered in the bytes of the stored file: no content coding is offered
  // for it, so offsets stay offsets.
  set(CURLOPT_ACCEPT_ENCODING, fields.has("Range") ? static_cast<const char*>(nullptr) : "");
  std::string scheme = parts ? parts->scheme : std::string();
  const std::string& proxy = s.proxy.for_scheme(scheme);
  set(CURLOPT_PROXY, proxy.c_str());  // "" also keeps libcurl from reading the environment
  set(CURLOPT_NOPROXY,
      s.proxy.no_proxy.empty() ? static_cast<const char*>(nullptr) : s.proxy.no_proxy.c_str());
  switch (request.method) {
    case HttpMethod::kGet:
      set(CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::kHead:
      set(CURLOPT_HTTPGET, 1L);
      set(CURLOPT_NOBODY, 1L);
      break;
    case HttpMethod::kPost:
      set(CURLOPT_NOBODY, 0L);
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      set(CURLOPT_POSTFIELDS, request.body.data());
      break;
  }
  set(CURLOPT_HEADERDATA, &t);
  set(CURLOPT_WRITEDATA, &t);
  set(CURLOPT_XFERINFODATA, &t);
  if (!ok) return HttpError{HttpErrorKind::kTransfer, "libcurl refused an option of the request"};
  return std::nullopt;
}

// How the transfer loop ended.
struct LoopEnd {
  CURLMcode multi_code = CURLM_OK;
  bool done = false;  // libcurl reported the transfer finished, with `code`
  CURLcode code = CURLE_OK;
  long os_errno = 0;
};

// Runs the added transfer until it ends, is cancelled or stalls, then detaches it from the multi
// handle and drops the request's lists from the easy handle.
LoopEnd run_transfer(CURLM* multi, CURL* easy, Transfer& t) {
  LoopEnd end;
  int running = 1;
  while (true) {
    if (t.cancel_requested()) {
      t.stop = StopReason::kCancelled;
      break;
    }
    // The stall limit is measured here rather than by libcurl's low-speed check, whose speed is
    // an average over several seconds and so trips seconds late after a burst.
    if (t.request->stall_limit.count() > 0 &&
        std::chrono::steady_clock::now() - t.last_byte > t.request->stall_limit) {
      t.stop = StopReason::kStalled;
      break;
    }
    end.multi_code = curl_multi_perform(multi, &running);
    if (end.multi_code != CURLM_OK || running == 0) break;
    end.multi_code = curl_multi_poll(multi, nullptr, 0, kPollSliceMs, nullptr);
    if (end.multi_code != CURLM_OK) break;
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
      end.code = msg->data.result;
      end.done = true;
    }
  }
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &end.os_errno);
  curl_multi_remove_handle(multi, easy);
  // The lists die with the request; the handle must not keep pointers to them.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_easy_setopt(easy, CURLOPT_RESOLVE, static_cast<curl_slist*>(nullptr));
  return end;
}

// The response, or the classified error: a stop of the launcher's own first, then libcurl's.
HttpResult result_of(Transfer& t, const LoopEnd& end, const char* error_buffer) {
  switch (t.stop) {
    case StopReason::kCancelled:
      return HttpError{HttpErrorKind::kCancelled, "the request was cancelled"};
    case StopReason::kBodyTooLarge:
      return HttpError{HttpErrorKind::kBodyTooLarge, t.stop_text};
    case StopReason::kHandler:
      return HttpError{HttpErrorKind::kStopped, t.stop_text};
    case StopReason::kStalled:
      return HttpError{HttpErrorKind::kTimeout,
                       "no data arrived for " + stall_text(t.request->stall_limit)};
    case StopReason::kNone:
      break;
  }
  if (end.multi_code != CURLM_OK) {
    return HttpError{HttpErrorKind::kTransfer, curl_multi_strerror(end.multi_code)};
  }
  if (!end.done) return HttpError{HttpErrorKind::kTransfer, "the transfer ended without a result"};
  if (end.code != CURLE_OK) {
    std::string text = error_buffer[0] != '\0' ? std::string(error_buffer)
                                               : std::string(curl_easy_strerror(end.code));
    return HttpError{classify(end.code, end.os_errno), std::move(text)};
  }
  t.deliver_head();  // a response without a body
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  t.response.status = static_cast<int>(status);
  return std::move(t.response);
}

}  // namespace

HttpResult HttpSession::perform(const HttpRequest& request, const ResponseHandler* handler,
                                std::uint64_t body_cap) {
  if (!handles_) {
    auto handles = std::make_unique<Handles>();
    handles->easy = curl_easy_init();
    handles->multi = curl_multi_init();
    if (handles->easy == nullptr || handles->multi == nullptr ||
        !set_fixed_options(handles->easy, handles->multi, *core_, handles->error)) {
      return HttpError{HttpErrorKind::kTransfer, "libcurl could not set up a transfer"};
    }
    handles_ = std::move(handles);
  }
  handles_->error[0] = '\0';

  Transfer t;
  t.easy = handles_->easy;
  t.request = &request;
  t.handler = handler;
  t.body_cap = body_cap;
  Slist header_list;
  Slist resolve_list;
  if (auto refused = set_request_options(handles_->easy, core_->settings, request, t, header_list,
                                         resolve_list)) {
    return *refused;
  }
  if (curl_multi_add_handle(handles_->multi, handles_->easy) != CURLM_OK) {
    return HttpError{HttpErrorKind::kTransfer, "libcurl could not start the transfer"};
  }
  LoopEnd end = run_transfer(handles_->multi, handles_->easy, t);
  return result_of(t, end, handles_->error);
}

}  // namespace tl::net
