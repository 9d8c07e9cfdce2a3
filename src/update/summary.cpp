/*
 * Condenses a manifest, the planned downloads and the planned deletions into one JSON object of
 * totals, flags and a short sample of paths. It reads the plan without changing it.
 */
#include "base/saturating.hpp"
#include "base/strings.hpp"
#include "update/planner.hpp"

namespace tl::update {

namespace {

Json launcher_json(const LauncherUpdate& l) {
  Json out = Json::object();
  out["version"] = l.version;
  out["url"] = l.url;
  out["sha256"] = l.sha256;
  out["size"] = l.size;
  out["notes"] = l.notes;
  out["required"] = l.required;
  return out;
}

}  // namespace

Json build_summary(const Manifest& manifest, const std::vector<DownloadItem>& downloads,
                   const std::vector<std::string>& deletes, std::string_view local_version,
                   std::string_view own_version) {
  std::uint64_t bytes = 0;
  std::uint64_t overlay_files = 0;
  // Any deletion, or any download that is not from an overlay, makes the release pending. With
  // overlay downloads alone this stays false although "upToDate" is false as well.
  bool release_pending = !deletes.empty();
  for (const DownloadItem& item : downloads) {
    // Sizes are added with saturation, so a huge total stays at the maximum and does not wrap to a
    // small number.
    bytes = add_saturating(bytes, item.download_size);
    if (item.entry->overlay) {
      ++overlay_files;
    } else {
      release_pending = true;
    }
  }
  Json sample = Json::array();
  for (std::size_t i = 0; i < downloads.size() && i < kSampleSize; ++i) {
    sample.push_back(downloads[i].entry->path);
  }

  Json out = Json::object();
  out["upToDate"] = downloads.empty() && deletes.empty();
  out["version"] = manifest.version;
  out["localVersion"] = std::string(local_version);
  out["files"] = downloads.size();
  out["bytes"] = bytes;
  out["bytesHuman"] = human_size(bytes);
  out["delete"] = deletes.size();
  out["notes"] = manifest.notes;
  out["required"] = manifest.required;
  // The versions are compared for inequality, not order, so an older launcher version in the
  // manifest is reported too. Otherwise the member is present but null.
  if (manifest.launcher && manifest.launcher->version != own_version) {
    out["launcher"] = launcher_json(*manifest.launcher);
  } else {
    out["launcher"] = nullptr;
  }
  out["sample"] = std::move(sample);
  out["releasePending"] = release_pending;
  out["overlayFiles"] = overlay_files;
  return out;
}

}  // namespace tl::update
