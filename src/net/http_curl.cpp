// The libcurl backend's client: process-wide initialisation and the share handle that a client's
// sessions use for their DNS and TLS-session caches.

#include <mutex>

#include "net/http_curl.hpp"

namespace tl::net {

void ensure_curl_initialised() {
  static std::once_flag once;
  // Clients may be built on several threads at once; call_once makes the others wait until the
  // first has finished the set-up.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

ClientCore::~ClientCore() {
  // The share is still null when build failed to create it. Sessions hold the core too, so it can
  // outlive the client that made it.
  if (share != nullptr) curl_share_cleanup(share);
}

namespace {

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  // The requested access kind is ignored: readers take the same exclusive mutex as writers. The
  // mutexes are mutable, so they lock through a const core.
  static_cast<const ClientCore*>(user)->locks.at(static_cast<std::size_t>(data)).lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<const ClientCore*>(user)->locks.at(static_cast<std::size_t>(data)).unlock();
}

}  // namespace

const HttpClientSettings& HttpClient::settings() const {
  return core_->settings;
}

Result<HttpClient> HttpClient::build(HttpClientSettings settings) {
  if (!settings.roots_pem || settings.roots_pem->empty()) {
    return plain_error("no trusted root certificates");
  }
  ensure_curl_initialised();
  auto core = std::make_shared<ClientCore>();
  core->settings = std::move(settings);
  core->share = curl_share_init();
  if (core->share == nullptr) return plain_error("libcurl could not create a share handle");
  // Each option is set only if the one before succeeded, so rc keeps the first failure for the
  // message below. On an early return the core's destructor frees the share.
  CURLSHcode rc = curl_share_setopt(core->share, CURLSHOPT_LOCKFUNC, lock_share);
  if (rc == CURLSHE_OK) rc = curl_share_setopt(core->share, CURLSHOPT_UNLOCKFUNC, unlock_share);
  if (rc == CURLSHE_OK) {
    // The callbacks get a raw pointer to the core. It stays valid when the shared_ptr is moved
    // into the client, because the core itself does not move.
    rc = curl_share_setopt(core->share, CURLSHOPT_USERDATA, static_cast<void*>(core.get()));
  }
  if (rc == CURLSHE_OK) rc = curl_share_setopt(core->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  if (rc == CURLSHE_OK) {
    rc = curl_share_setopt(core->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  if (rc != CURLSHE_OK) return plain_error(curl_share_strerror(rc));
  return HttpClient(std::move(core));
}

}  // namespace tl::net
