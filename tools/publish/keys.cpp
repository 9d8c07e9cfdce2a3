/*
 * Creates and reads the signing key file. The secret is stored as one Base64 line and reading
 * undoes exactly that, so the two functions must agree on the format.
 */
#include <fstream>
#include <system_error>

#include "base/crypto.hpp"
#include "base/files.hpp"
#include "base/strings.hpp"
#include "publish.hpp"

namespace tl::publish {

Result<std::string> generate_key_pair(const fs::path& private_file) {
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as existing.
  if (fs::exists(fs::symlink_status(private_file, ec))) {
    return plain_error(path_text(private_file) + " exists; a key file is never replaced");
  }
  auto pair = ed25519_generate();
  if (!pair) return pair.take_error();
  // A bare file name has no parent path, so there is no folder to create for it.
  if (private_file.has_parent_path()) fs::create_directories(private_file.parent_path(), ec);
  {
    // Created empty and made private before the secret is written into it.
    std::ofstream create(private_file, std::ios::binary);
    if (!create) return plain_error("cannot create " + path_text(private_file));
  }
  fs::permissions(private_file, fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace, ec);
  if (ec) return plain_error(path_text(private_file) + ": " + error_text(ec));
  // Reopening truncates the file but keeps its owner-only mode.
  std::ofstream out(private_file, std::ios::binary | std::ios::trunc);
  out << base64_encode(pair->private_key) << '\n';
  out.close();
  if (!out) return plain_error("cannot write " + path_text(private_file));
  return base64_encode(pair->public_key);
}

Result<std::string> read_private_key(const fs::path& private_file) {
  auto text = read_file(private_file);
  if (!text) return plain_error(path_text(private_file) + ": " + text.error().wire());
  // trim drops the line feed; 32 bytes are 44 Base64 characters, and another decoded length is
  // refused.
  auto seed = base64_decode(trim(*text));
  if (!seed || seed->size() != 32) {
    return plain_error(path_text(private_file) + " is not a private key of tarvel-publish keygen");
  }
  return std::move(*seed);
}

}  // namespace tl::publish
