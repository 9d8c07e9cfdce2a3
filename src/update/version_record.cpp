/*
 * Builds the JSON record of an update run and stores it at a fixed place below the data folder;
 * the caller supplies the count and the time.
 */
#include "update/version_record.hpp"

#include "base/files.hpp"

namespace tl::update {

Json version_record(const Manifest& manifest, std::uint64_t updated, std::uint64_t applied_at) {
  Json record = Json::object();
  record["appliedAt"] = applied_at;
  record["files"] = static_cast<std::uint64_t>(manifest.files.size());
  record["generated"] = manifest.generated;
  record["updated"] = updated;
  record["version"] = manifest.version;
  return record;
}

std::filesystem::path version_record_path(const std::filesystem::path& data_dir) {
  return data_dir / "data" / "version.json";
}

Status write_version_record(const std::filesystem::path& data_dir, const Json& record) {
  std::filesystem::path file = version_record_path(data_dir);
  std::error_code ec;
  // The folder must exist before the write, whose temporary file lies beside the target. A folder
  // that already exists is no error.
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return plain_error(error_text(ec));
  return write_file_atomic(file, dump_json(record, 2));
}

}  // namespace tl::update
