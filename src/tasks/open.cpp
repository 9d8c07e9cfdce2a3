/*
 * Decides whether a link or a folder may be opened, and starts the desktop's handler for a target.
 * The vetting functions return the value to open, in parsed or resolved form, and open_in_desktop
 * tests nothing itself, so callers must vet first and pass on the returned value.
 */
#include "tasks/open.hpp"

#include "base/files.hpp"
#include "base/strings.hpp"
#include "net/link_url.hpp"
#include "platform/files.hpp"
#include "platform/processes.hpp"
#include "platform/system.hpp"

namespace tl::tasks {

namespace {

bool is_server_host(const std::string& host, const ServerConfig& server) {
  for (const std::string* address : {&server.manifest_url, &server.content_url, &server.site_url,
                                     &server.register_url, &server.auth_url}) {
    auto parsed = net::parse_link(*address);
    // Hosts must be equal as whole strings, so a subdomain does not match. An address without a
    // host is skipped, or it would match a link whose host is empty too.
    if (parsed && !parsed->host.empty() && parsed->host == host) return true;
  }
  return false;
}

// The canonical form of an existing path; none when it cannot be resolved.
std::optional<fs::path> resolved(const fs::path& path) {
  auto out = platform::resolved_path(path);
  if (!out) return std::nullopt;
  return fs::path(platform::strip_long_prefix(out->string()));
}

// `path` must already be in resolved form, since only `root` is resolved here. A root that cannot
// be resolved contains nothing.
bool within(const fs::path& path, const fs::path& root) {
  auto base = resolved(root);
  return base && (same_path(path, *base) || is_inside(path, *base));
}

}  // namespace

Result<std::string> vet_link(std::string_view url, const ServerConfig& server) {
  auto link = net::parse_link(url);
  if (!link || link->has_user || link->has_password) return key_error("err.badLink");
  // The parsed link's own text is returned rather than `url`, so what gets opened is what was
  // examined.
  if (link->scheme == "https" || link->scheme == "mailto") return link->text;
  if (link->scheme == "http" && is_server_host(link->host, server)) return link->text;
  return key_error("err.badLink");
}

Result<fs::path> vet_folder(std::string_view path, const fs::path& game_dir,
                            const fs::path& data_dir) {
  if (path.empty()) return key_error("err.notClientFolder");
  // Resolving comes before the containment test, so a link inside the game folder that points
  // elsewhere is judged by where it leads.
  auto folder = resolved(fs::path(platform::strip_long_prefix(path)));
  if (!folder || !is_folder(*folder)) return key_error("err.notClientFolder");
  if (within(*folder, game_dir) || within(*folder, data_dir)) return *folder;
  return key_error("err.notClientFolder");
}

Result<fs::path> graphics_log_folder(const fs::path& data_dir) {
  fs::path folder = data_dir / "logs" / "graphics";
  std::error_code ec;
  // A missing folder sets `ec` at once, skips the loop and ends in the same error as a folder
  // without logs.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (iequals_ascii(it->path().extension().string(), ".log")) return folder;
  }
  return key_error("err.noGraphicsLog");
}

Status open_in_desktop(const std::string& target) {
  if (auto ec = platform::open_with_desktop(target)) return plain_error(error_text(ec));
  return ok_status();
}

}  // namespace tl::tasks
