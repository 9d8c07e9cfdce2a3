#pragma once
// The engine's text download over the HTTP layer.

#include <atomic>

#include "net/http.hpp"
#include "net/route.hpp"
#include "update/fetch_text.hpp"

namespace tl::update {

// GET with "Cache-Control: no-cache", the body read as text (the charset of the Content-Type;
// UTF-8 when none is named). A request that cannot be sent or answered hands its error to
// forget_route and gives "err.connect|" + address; so does one during which no body byte arrives
// for the transfer stall limit (net::transfer_stall_limit). A body that passes `max_bytes` gives
// kAnswerTooLarge; a status outside 200-299 gives "err.httpStatus|" + address + "|" + status.
// Once `cancel` (may be null) is set, a running or later request ends within a fraction of a
// second with "err.cancelled". `routes` and `cancel` must outlive the returned function.
FetchText http_fetch_text(net::HttpClient client, net::RouteState& routes,
                          const std::atomic<bool>* cancel = nullptr);

// The body as UTF-8: UTF-8 and US-ASCII pass through (invalid sequences replaced), ISO-8859-1
// is converted; an unknown charset is read as UTF-8.
std::string decode_text(std::string body, std::string_view charset);

}  // namespace tl::update
