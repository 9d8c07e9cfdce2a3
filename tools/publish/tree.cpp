/*
 * Walks folders, places files and formats the time for the other steps of the tool. Listing is
 * strict: the first entry that is not a plain file or folder, or a file name that is not
 * acceptable, ends the walk with an error, so callers get a complete list or none.
 */
#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

#include "base/files.hpp"
#include "publish.hpp"

namespace tl::publish {

std::string utc_now_text() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  // The text takes 20 characters plus the terminator, which fits the buffer.
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

Result<std::vector<std::string>> list_tree(const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return plain_error(path_text(root) + " is not a folder");
  std::vector<std::string> out;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return plain_error(path_text(root) + ": " + error_text(ec));
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return plain_error(path_text(it->path()) + ": " + error_text(ec));
    const fs::directory_entry& entry = *it;
    std::string rel = fs::relative(entry.path(), root, ec).generic_string();
    // Tested first because is_directory and is_regular_file follow links.
    if (entry.is_symlink(ec)) return plain_error(rel + " is a symbolic link; publish real files");
    // Folders are walked but not listed, so an empty one leaves no trace in the result.
    if (entry.is_directory(ec)) continue;
    if (!entry.is_regular_file(ec)) return plain_error(rel + " is not a regular file");
    for (char c : rel) {
      // Without the cast, UTF-8 bytes above 0x7F would be negative where char is signed and be
      // refused as control characters.
      if (c == ':' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
        return plain_error(rel + ": the launcher cannot install this name");
      }
    }
    out.push_back(std::move(rel));
  }
  // A failed increment makes the iterator equal to the end, so the loop stops and the error is
  // caught here.
  if (ec) return plain_error(path_text(root) + ": " + error_text(ec));
  std::sort(out.begin(), out.end());
  return out;
}

Status place_file(const fs::path& from, const fs::path& to, bool hard_link) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) return plain_error(path_text(to.parent_path()) + ": " + error_text(ec));
  if (hard_link) {
    // Linking fails across file systems, for instance; the copy below then takes over.
    fs::create_hard_link(from, to, ec);
    if (!ec) return ok_status();
  }
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return plain_error(path_text(to) + ": " + error_text(ec));
  return ok_status();
}

}  // namespace tl::publish
