#pragma once
// Inside the Linux platform only: a stat record as the platform's NodeStatus.

#include <sys/stat.h>

#include "platform/files.hpp"

namespace tl::platform {

inline NodeStatus describe_stat(const struct stat& st) {
  NodeStatus out;
  if (S_ISREG(st.st_mode)) {
    out.kind = NodeStatus::Kind::kFile;
  } else if (S_ISDIR(st.st_mode)) {
    out.kind = NodeStatus::Kind::kFolder;
  } else if (S_ISLNK(st.st_mode)) {
    out.kind = NodeStatus::Kind::kSymlink;
  } else {
    out.kind = NodeStatus::Kind::kOther;
  }
  out.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  out.mtime_ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 +
                 static_cast<std::int64_t>(st.st_mtim.tv_nsec) / 1000000;
  return out;
}

}  // namespace tl::platform
