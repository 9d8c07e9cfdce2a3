#pragma once
// Proxies taken from the environment: HTTP_PROXY, HTTPS_PROXY and NO_PROXY, each in either letter
// case (the lower-case spelling wins when both are set; an empty value counts as unset).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tl::net {

struct ProxySettings {
  std::string http;      // proxy for http:// addresses; "" for none
  std::string https;     // proxy for https:// addresses; "" for none
  std::string no_proxy;  // comma-separated hosts (and domains) reached without a proxy

  // The proxy for an address of `scheme` ("http" or "https"); "" for none.
  const std::string& for_scheme(std::string_view scheme) const;
};

using EnvReader = std::function<std::optional<std::string>(const char* name)>;

ProxySettings proxy_from_environment(const EnvReader& env);
// The same for the process's own environment.
ProxySettings process_proxy_settings();

}  // namespace tl::net
