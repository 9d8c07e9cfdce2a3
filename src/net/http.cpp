// The parts of the HTTP module that every backend shares: error classes, the stall limit, the
// client's handing out of sessions and the parsing of request addresses.

#include "net/http.hpp"

#include <charconv>

#include "base/resources.hpp"
#include "base/strings.hpp"
#include "net/url.hpp"

namespace tl::net {

// Leaves out kCancelled, kBodyTooLarge and kStopped, which are ends the launcher brought about
// itself. Unlike is_connection_failure it includes kTransfer.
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
    // The whole text must be one positive number: "500" gives 500 ms, while "500ms", "0", an empty
    // text or a number too large for 64 bits falls through to the 60 s default.
    if (ec == std::errc() && end == text->data() + text->size() && ms > 0) {
      return std::chrono::milliseconds(ms);
    }
  }
  return kDownloadStallLimit;
}

HttpSession HttpClient::session() const {
  return HttpSession(core_);
}

HttpResult HttpClient::fetch(const HttpRequest& request, std::uint64_t body_cap) const {
  HttpSession one = session();
  return one.fetch(request, body_cap);
}

HttpResult HttpSession::fetch(const HttpRequest& request, std::uint64_t body_cap) {
  // The null handler is what makes perform collect the body, and only then is the cap checked.
  return perform(request, nullptr, body_cap);
}

HttpResult HttpSession::stream(const HttpRequest& request, const ResponseHandler& handler) {
  return perform(request, &handler, kNoBodyCap);
}

std::optional<UrlParts> parse_url(std::string_view url) {
  auto parsed = parse_absolute_url(url);
  // Some absolute addresses parse without a host, and callers rely on a non-empty one.
  if (!parsed || parsed->host.empty()) return std::nullopt;
  return UrlParts{parsed->scheme, ascii_lower(parsed->host), parsed->port};
}

std::string stall_text(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  // 60000 ms reads "60 seconds"; 1500 ms stays "1500 milliseconds", so no fraction is lost.
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " seconds";
  return std::to_string(ms) + " milliseconds";
}

}  // namespace tl::net
