#pragma once
// Inside the HTTP module only: what a client's sessions share. The one place besides the module's
// .cpp files that sees libcurl.

#include <curl/curl.h>

#include <array>
#include <mutex>
#include <optional>
#include <string>

#include "net/http.hpp"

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

// An address as libcurl's URL parser reads it, any scheme accepted.
class CurlUrl {
 public:
  explicit CurlUrl(const std::string& text);
  ~CurlUrl();
  CurlUrl(const CurlUrl&) = delete;
  CurlUrl& operator=(const CurlUrl&) = delete;

  // False when libcurl refused the address.
  bool parsed() const { return parsed_; }
  // One part as libcurl gives it; nullopt when the address has no such part.
  std::optional<std::string> part(CURLUPart which) const;

 private:
  CURLU* handle_ = nullptr;
  bool parsed_ = false;
};

}  // namespace tl::net
