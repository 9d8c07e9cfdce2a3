// The content feed command: fetch_content.

#include "app/command_table.hpp"
#include "base/strings.hpp"
#include "game/content.hpp"
#include "net/clients.hpp"
#include "update/fetch_http.hpp"

namespace tl::app {

namespace {

// Answers the page with the content feed: it works on a copy of the configuration, prepares an
// HTTP fetcher and hands both URL and fetcher to game::fetch_content.
Result<Json> fetch_content(AppState& state, const Json&) {
  Config config = state.config.copy();
  update::FetchText fetch;
  // With a blank URL no client is built and `fetch` stays default-constructed, so network settings
  // cannot fail the call.
  if (!trim(config.server.content_url).empty()) {
    auto client = net::build_http_client(config, state.routes);
    if (!client) return client.take_error();
    fetch = update::http_fetch_text(client->client, state.routes);
  }
  return game::fetch_content(config.server.content_url, fetch);
}

}  // namespace

void add_content_commands(CommandTable& table) {
  table.add("fetch_content", fetch_content);
}

}  // namespace tl::app
