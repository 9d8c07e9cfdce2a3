// The two schemes of the view. "tarvel://app/..." serves the page build embedded in the binary
// (a GResource), with the content security policy on every response. "tarvel-file://local/..."
// serves the player's pictures and videos under the rules of local_file.hpp; a refused request is
// answered with its status and an empty body, and nothing is read.

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/strings.hpp"
#include "base/version.hpp"
#include "platform/known_folders.hpp"
#include "window/content_types.hpp"
#include "window/local_file.hpp"
#include "window/page_policy.hpp"
#include "window/shell_impl.hpp"

// The page build, compiled in by glib-compile-resources (cmake/page_resources.cmake).
extern "C" GResource* tarvel_page_get_resource(void);

namespace tl::window {

namespace {

namespace fs = std::filesystem;

using Impl = WindowShell::Impl;

constexpr const char* kResourceRoot = "/net/tarvel/launcher/page/";
// A local file is never a document: as an image it runs nothing, and opened on its own (an SVG)
// it gets no script either.
constexpr const char* kLocalFilePolicy = "default-src 'none'; style-src 'unsafe-inline'; sandbox";

const char* reason_of(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 403:
      return "Forbidden";
    default:
      return "Not Found";
  }
}

void respond(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, int status,
             const std::string& type, const std::string& policy) {
  auto* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason_of(status));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // With headers set, Content-Type must be among them or the view refuses scripts (nosniff).
  auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void respond_empty(WebKitURISchemeRequest* request, int status, const std::string& policy) {
  auto* body = g_memory_input_stream_new();
  respond(request, body, 0, status, "text/plain; charset=utf-8", policy);
  g_object_unref(body);
}

// The page file a request names: "index.html" for the bare origin; none outside the page's
// origin or for a name with an empty, "." or ".." segment.
std::optional<std::string> page_file(std::string_view uri) {
  const std::string prefix = std::string(kPageOrigin) + "/";
  if (uri.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view name = uri.substr(prefix.size());
  name = name.substr(0, name.find_first_of("?#"));
  if (name.empty()) return "index.html";
  for (const auto& segment : split(name, '/')) {
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
  }
  return std::string(name);
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const std::string policy =
      page_policy(impl->state->config.with([](const Config& c) { return c.server.auth_url; }));
  auto name = page_file(webkit_uri_scheme_request_get_uri(request));
  GBytes* bytes = nullptr;
  if (name) {
    bytes = g_resource_lookup_data(tarvel_page_get_resource(), (kResourceRoot + *name).c_str(),
                                   G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  }
  if (bytes == nullptr) {
    respond_empty(request, 404, policy);
    return;
  }
  auto* body = g_memory_input_stream_new_from_bytes(bytes);
  respond(request, body, static_cast<gint64>(g_bytes_get_size(bytes)), 200,
          page_content_type(*name), policy);
  g_object_unref(body);
  g_bytes_unref(bytes);
}

// The folders whose pictures the page may show: the launcher's own application-data folder and
// the folder of the running program.
std::vector<fs::path> allowed_folders(const Impl& impl) {
  std::vector<fs::path> folders;
  if (auto roaming = platform::roaming_data_dir()) folders.push_back(*roaming / kProductName);
  folders.push_back(impl.state->paths()->exe_dir);
  return folders;
}

void serve_local_file(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  LocalFileAnswer answer =
      resolve_local_file(webkit_uri_scheme_request_get_uri(request), allowed_folders(*impl));
  if (answer.status != 200) {
    respond_empty(request, answer.status, kLocalFilePolicy);
    return;
  }
  // The real path has no links left; one put there since is refused by O_NOFOLLOW, and anything
  // but a regular file by the check below (O_NONBLOCK keeps a FIFO from blocking the open).
  int fd = ::open(answer.file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    respond_empty(request, 403, kLocalFilePolicy);
    return;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto* body = g_unix_input_stream_new(fd, TRUE);
  respond(request, body, static_cast<gint64>(st.st_size), 200, answer.content_type,
          kLocalFilePolicy);
  g_object_unref(body);
}

}  // namespace

void WindowShell::Impl::register_schemes(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), serve_page,
                                         this, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kFileScheme).c_str(),
                                         serve_local_file, this, nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kFileScheme).c_str());
}

}  // namespace tl::window
