/*
 * Reads the proxy variables through a caller-supplied reader and picks one by address scheme.
 */
#include "net/proxy.hpp"

#include "base/strings.hpp"
#include "platform/system.hpp"

namespace tl::net {

const std::string& ProxySettings::for_scheme(std::string_view scheme) const {
  // Static because a reference is returned and must outlive the call; the other returns refer to
  // this object's fields.
  static const std::string kNone;
  if (iequals_ascii(scheme, "https")) return https;
  if (iequals_ascii(scheme, "http")) return http;
  return kNone;
}

namespace {

std::string first_set(const EnvReader& env, const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    auto value = env(name);
    // A blank value falls through to the next name: http_proxy=" " with HTTP_PROXY="p" gives "p".
    if (value && !trim(*value).empty()) return trim_copy(*value);
  }
  return {};
}

}  // namespace

ProxySettings proxy_from_environment(const EnvReader& env) {
  ProxySettings out;
  out.http = first_set(env, "http_proxy", "HTTP_PROXY");
  out.https = first_set(env, "https_proxy", "HTTPS_PROXY");
  out.no_proxy = first_set(env, "no_proxy", "NO_PROXY");
  return out;
}

ProxySettings process_proxy_settings() {
  return proxy_from_environment([](const char* name) { return platform::get_env(name); });
}

}  // namespace tl::net
