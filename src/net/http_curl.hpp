#pragma once
// Inside the HTTP module's libcurl backend only (Linux): what a client's sessions share. The one
// place besides the backend's own .cpp files that sees libcurl.

#include <curl/curl.h>

#include <array>
#include <mutex>

#include "net/http_shared.hpp"

namespace tl::net {

struct ClientCore {
  HttpClientSettings settings;
  // The DNS cache and the TLS session cache of every session of the client. Connections are not
  // shared: libcurl cannot share a connection cache between concurrent threads safely.
  CURLSH* share = nullptr;
  mutable std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;  // one per kind of shared data

  ClientCore() = default;
  ClientCore(const ClientCore&) = delete;
  ClientCore& operator=(const ClientCore&) = delete;
  ~ClientCore();
};

// Initialises libcurl once per process.
void ensure_curl_initialised();

}  // namespace tl::net
