#include "window/local_file.hpp"

#include <optional>
#include <system_error>

#include "net/url.hpp"
#include "window/content_types.hpp"
#include "window/page_policy.hpp"

namespace tl::window {

namespace fs = std::filesystem;

namespace {

// The absolute path a request names; none when the address is not of the local-file form.
std::optional<fs::path> requested_path(std::string_view uri) {
  const std::string prefix = std::string(kFileScheme) + "://local/";
  if (uri.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view encoded = uri.substr(prefix.size() - 1);  // keeps the leading "/"
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  // A NUL byte would cut the path short where the system reads it.
  auto decoded = net::percent_decode(encoded);
  if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
  return fs::path(*decoded);
}

bool inside(const fs::path& file, const fs::path& folder) {
  auto f = file.begin();
  for (auto part = folder.begin(); part != folder.end(); ++part, ++f) {
    if (part->empty()) continue;  // a trailing separator
    if (f == file.end() || *f != *part) return false;
  }
  return f != file.end();
}

// A "launcher/skin" pair of folders somewhere above the file.
bool in_skin_folder(const fs::path& file) {
  std::vector<fs::path> parts(file.begin(), file.end());
  for (std::size_t i = 0; i + 2 < parts.size(); ++i) {
    if (parts[i] == "launcher" && parts[i + 1] == "skin") return true;
  }
  return false;
}

bool allowed_place(const fs::path& file, const std::vector<fs::path>& allowed) {
  if (in_skin_folder(file)) return true;
  for (const auto& folder : allowed) {
    std::error_code ec;
    fs::path real = fs::canonical(folder, ec);
    if (!ec && inside(file, real)) return true;
  }
  return false;
}

}  // namespace

LocalFileAnswer resolve_local_file(std::string_view uri, const std::vector<fs::path>& allowed) {
  LocalFileAnswer refused;
  auto asked = requested_path(uri);
  if (!asked || !asked->is_absolute() || !local_media_type(asked->filename().string())) {
    return refused;
  }
  std::error_code ec;
  fs::path real = fs::canonical(*asked, ec);
  if (ec) {
    // Missing: say so only where the file would have been allowed.
    if (allowed_place(asked->lexically_normal(), allowed)) refused.status = 404;
    return refused;
  }
  auto type = local_media_type(real.filename().string());
  if (!type || !allowed_place(real, allowed) || !fs::is_regular_file(real, ec)) return refused;
  return LocalFileAnswer{200, std::move(real), std::move(*type)};
}

}  // namespace tl::window
