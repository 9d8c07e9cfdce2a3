#pragma once
// The settings of the three kinds of client: the general client (manifest, files, content, game
// launch, self-update), the authentication client (account API, token pipe) and the probe client
// (route selection only). Host overrides are added by whoever builds the client.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/config.hpp"
#include "net/http.hpp"

namespace tl::net {

// What every client takes from outside the configuration.
struct ClientEnvironment {
  std::shared_ptr<const std::string> roots_pem;  // null: no client can be built
  ProxySettings proxy;
  // Tests only: replaces the authentication client's 20 s total time-out, so that a server that
  // never answers can be tested quickly. process_client_environment() never sets it.
  std::optional<std::chrono::milliseconds> auth_timeout_override;
};

// The trusted roots (built-in, or TARVEL_DEV_CA_FILE in a dev build) and the process's proxy
// variables, read afresh. A dev CA file that cannot be read leaves the roots null (every client
// build then fails) and writes one line to the standard error stream.
ClientEnvironment process_client_environment();

// General client: connect time-out 15 s, no total time-out, up to 10 redirects followed, http and
// https, `server.headers` as default headers, max(`concurrency`, 1) idle connections.
HttpClientSettings general_client_settings(const ServerConfig& server, std::uint64_t concurrency,
                                           const ClientEnvironment& env);
// Authentication client: connect time-out 10 s, total 20 s (or `env.auth_timeout_override`),
// redirects not followed.
HttpClientSettings auth_client_settings(bool https_only, const ClientEnvironment& env);
// Probe client: connect and total time-out 4 s, redirects not followed, https only.
HttpClientSettings probe_client_settings(const ClientEnvironment& env);

}  // namespace tl::net
