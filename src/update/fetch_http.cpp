/*
 * Builds the function that fetches a document as text: it sends the GET, turns each kind of
 * failure into the error string callers expect, and converts an accepted body to UTF-8. The client
 * is moved into the returned function, whereas the routes and the cancel flag are only referred
 * to.
 */
#include "update/fetch_http.hpp"

#include "base/strings.hpp"

namespace tl::update {

std::string decode_text(std::string body, std::string_view charset) {
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "iso_8859-1") {
    std::string out;
    out.reserve(body.size() * 2);
    for (char c : body) {
      auto b = static_cast<unsigned char>(c);
      if (b < 0x80) {
        out += c;
      } else {
        // Latin-1 bytes equal their code points, so two UTF-8 bytes suffice: 0xE9 becomes 0xC3
        // 0xA9.
        out += static_cast<char>(0xC0 | (b >> 6));
        out += static_cast<char>(0x80 | (b & 0x3F));
      }
    }
    return out;
  }
  if (is_valid_utf8(body)) return body;
  return sanitize_utf8(body);
}

FetchText http_fetch_text(net::HttpClient client, net::RouteState& routes,
                          const std::atomic<bool>* cancel) {
  return [client = std::move(client), &routes, cancel](
             const std::string& url, std::uint64_t max_bytes) -> Result<std::string> {
    net::HttpRequest request;
    request.url = url;
    request.headers.set("Cache-Control", "no-cache");
    request.stall_limit = net::transfer_stall_limit();
    request.cancel = cancel;
    auto response = client.fetch(request, max_bytes);
    if (!response) {
      switch (response.error().kind) {
        case net::HttpErrorKind::kCancelled:
          return key_error("err.cancelled");
        case net::HttpErrorKind::kBodyTooLarge:
          return plain_error(kAnswerTooLarge);
        default:
          // Cancellation and an oversized body leave the routes alone; the other failures are
          // passed on before the connection error is returned.
          net::forget_route(routes, response.error());
          return key_error("err.connect", url);
      }
    }
    if (response->status < 200 || response->status > 299) {
      return key_error("err.httpStatus", url, std::to_string(response->status));
    }
    std::string charset = net::content_type_charset(response->headers.value("Content-Type"));
    return decode_text(std::move(response->body), charset);
  };
}

}  // namespace tl::update
