/*
 * Collects roots and proxy settings into a `ClientEnvironment` and derives the settings of each
 * kind of client from it. The three builders start from common() and set only what differs, so
 * whatever they leave out keeps the default of `HttpClientSettings`. No client is created here.
 */
#include "net/client_kinds.hpp"

#include <algorithm>
#include <cstdio>

#include "base/version.hpp"
#include "net/root_certificates.hpp"

namespace tl::net {

using std::chrono::seconds;

ClientEnvironment process_client_environment() {
  ClientEnvironment env;
  auto roots = trusted_roots();
  if (roots) {
    env.roots_pem = *roots;
  } else {
    // Not fatal at this point: the roots stay null and the proxy settings are still read.
    std::fprintf(stderr, "TARVEL_DEV_CA_FILE: %s\n", roots.error().wire().c_str());
  }
  env.proxy = process_proxy_settings();
  return env;
}

namespace {

HttpClientSettings common(ClientKind kind, const ClientEnvironment& env) {
  HttpClientSettings s;
  s.kind = kind;
  s.user_agent = kUserAgent;
  s.roots_pem = env.roots_pem;
  s.proxy = env.proxy;
  return s;
}

}  // namespace

HttpClientSettings general_client_settings(const ServerConfig& server, std::uint64_t concurrency,
                                           const ClientEnvironment& env) {
  HttpClientSettings s = common(ClientKind::kGeneral, env);
  s.connect_timeout = seconds(15);
  s.max_redirects = 10;
  // The configured headers go to this kind alone; the other two builders do not set them.
  s.default_headers = extra_headers(server.headers);
  // The template argument is spelled out because `concurrency` and the literal 1 differ in type,
  // which std::max cannot deduce.
  s.max_idle_connections = std::max<std::uint64_t>(concurrency, 1);
  return s;
}

HttpClientSettings auth_client_settings(bool https_only, const ClientEnvironment& env) {
  HttpClientSettings s = common(ClientKind::kAuth, env);
  s.connect_timeout = seconds(10);
  s.total_timeout = env.auth_timeout_override.value_or(seconds(20));
  s.https_only = https_only;
  return s;
}

HttpClientSettings probe_client_settings(const ClientEnvironment& env) {
  HttpClientSettings s = common(ClientKind::kProbe, env);
  s.connect_timeout = seconds(4);
  s.total_timeout = seconds(4);
  s.https_only = true;
  return s;
}

}  // namespace tl::net
