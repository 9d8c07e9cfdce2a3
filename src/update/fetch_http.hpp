#pragma once
// The engine's text download over the HTTP layer.

#include "net/http.hpp"
#include "net/route.hpp"
#include "update/fetch_text.hpp"

namespace tl::update {

// GET with "Cache-Control: no-cache", the body read as text (the charset of the Content-Type;
// UTF-8 when none is named). A request that cannot be sent or answered, or whose body passes
// `max_bytes`, hands its error to forget_route and gives "err.connect|" + address; a status
// outside 200-299 gives "err.httpStatus|" + address + "|" + status. `routes` must outlive the
// returned function.
FetchText http_fetch_text(net::HttpClient client, net::RouteState& routes);

// The body as UTF-8: UTF-8 and US-ASCII pass through (invalid sequences replaced), ISO-8859-1
// is converted; an unknown charset is read as UTF-8.
std::string decode_text(std::string body, std::string_view charset);

}  // namespace tl::update
