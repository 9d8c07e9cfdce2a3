#include "net/http.hpp"

#include <charconv>
#include <mutex>

#include "base/resources.hpp"
#include "base/strings.hpp"
#include "net/http_core.hpp"

namespace tl::net {

bool HttpError::is_transport() const {
  return kind == HttpErrorKind::kConnect || kind == HttpErrorKind::kTls ||
         kind == HttpErrorKind::kTimeout || kind == HttpErrorKind::kTransfer;
}

bool HttpError::is_connection_failure() const {
  return kind == HttpErrorKind::kConnect || kind == HttpErrorKind::kTls ||
         kind == HttpErrorKind::kTimeout;
}

std::chrono::milliseconds transfer_stall_limit() {
  if (auto text = dev_override("TARVEL_DEV_STALL_LIMIT_MS")) {
    std::uint64_t ms = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), ms);
    if (ec == std::errc() && end == text->data() + text->size() && ms > 0) {
      return std::chrono::milliseconds(ms);
    }
  }
  return kDownloadStallLimit;
}

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

ClientCore::~ClientCore() {
  if (share != nullptr) curl_share_cleanup(share);
}

namespace {

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<const ClientCore*>(user)->locks.at(static_cast<std::size_t>(data)).lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<const ClientCore*>(user)->locks.at(static_cast<std::size_t>(data)).unlock();
}

}  // namespace

Result<HttpClient> HttpClient::build(HttpClientSettings settings) {
  if (!settings.roots_pem || settings.roots_pem->empty()) {
    return plain_error("no trusted root certificates");
  }
  ensure_curl_initialised();
  auto core = std::make_shared<ClientCore>();
  core->settings = std::move(settings);
  core->share = curl_share_init();
  if (core->share == nullptr) return plain_error("libcurl could not create a share handle");
  CURLSHcode rc = curl_share_setopt(core->share, CURLSHOPT_LOCKFUNC, lock_share);
  if (rc == CURLSHE_OK) rc = curl_share_setopt(core->share, CURLSHOPT_UNLOCKFUNC, unlock_share);
  if (rc == CURLSHE_OK) {
    rc = curl_share_setopt(core->share, CURLSHOPT_USERDATA, static_cast<void*>(core.get()));
  }
  if (rc == CURLSHE_OK) rc = curl_share_setopt(core->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  if (rc == CURLSHE_OK) {
    rc = curl_share_setopt(core->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  if (rc != CURLSHE_OK) return plain_error(curl_share_strerror(rc));
  return HttpClient(std::move(core));
}

const HttpClientSettings& HttpClient::settings() const {
  return core_->settings;
}

HttpSession HttpClient::session() const {
  return HttpSession(core_);
}

HttpResult HttpClient::fetch(const HttpRequest& request, std::uint64_t body_cap) const {
  HttpSession one = session();
  return one.fetch(request, body_cap);
}

CurlUrl::CurlUrl(const std::string& text) {
  ensure_curl_initialised();
  handle_ = curl_url();
  parsed_ = handle_ != nullptr && curl_url_set(handle_, CURLUPART_URL, text.c_str(),
                                               CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

CurlUrl::~CurlUrl() {
  if (handle_ != nullptr) curl_url_cleanup(handle_);
}

std::optional<std::string> CurlUrl::part(CURLUPart which) const {
  if (!parsed_) return std::nullopt;
  char* value = nullptr;
  if (curl_url_get(handle_, which, &value, 0) != CURLUE_OK || value == nullptr) {
    return std::nullopt;
  }
  std::string result(value);
  curl_free(value);
  return result;
}

std::optional<UrlParts> parse_url(std::string_view url) {
  CurlUrl parsed{std::string(url)};
  auto scheme = parsed.part(CURLUPART_SCHEME);
  auto host = parsed.part(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  UrlParts out{ascii_lower(*scheme), ascii_lower(*host), std::nullopt};
  if (auto port = parsed.part(CURLUPART_PORT)) {
    std::uint16_t value = 0;
    auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
    if (ec == std::errc() && end == port->data() + port->size()) out.port = value;
  }
  return out;
}

}  // namespace tl::net
