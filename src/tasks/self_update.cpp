#include "tasks/self_update.hpp"

#include <cstdio>
#include <fstream>
#include <optional>

#include "base/crash_point.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/strings.hpp"
#include "platform/platform.hpp"
#include "update/hashing.hpp"

namespace tl::tasks {

namespace {

// One line per step: up to 40 rounds of about a second, each waiting first (so the launcher that
// started the script has ended) and then trying the copy, which goes through a sibling file and a
// rename so the target is never seen half-written. The old file is deleted only once the new one
// is in place: when every copy failed the old launcher is all the player has left, and it is the
// one started again. The TL_ variables are cleared before the start so the new launcher does not
// inherit them.
constexpr std::string_view kSwapScript = R"(#!/bin/sh
start="$TL_TARGET"; i=0; copied=
while [ "$i" -lt 40 ] && [ -z "$copied" ]; do
  sleep 1
  if cp "$TL_STAGED" "$TL_TARGET.swap" && chmod 755 "$TL_TARGET.swap" && mv -f "$TL_TARGET.swap" "$TL_TARGET"; then copied=1; else rm -f "$TL_TARGET.swap"; fi
  i=$((i + 1))
done
if [ -n "$TL_OLD" ]; then if [ -n "$copied" ]; then rm -f "$TL_OLD"; else start="$TL_OLD"; fi; fi
dir="$TL_TARGET_DIR"; staged="$TL_STAGED"; unset TL_STAGED TL_TARGET TL_TARGET_DIR TL_OLD
(cd "$dir" && exec "$start" </dev/null >/dev/null 2>&1) &
rm -f "$staged"
rm -f "$0"
)";

}  // namespace

Status download_launcher(const update::LauncherUpdate& offer, const fs::path& staged,
                         net::HttpSession& session, net::RouteState& routes,
                         const std::atomic<bool>& cancel, update::ProgressReporter& progress) {
  std::ofstream out(staged, std::ios::binary | std::ios::trunc);
  if (!out) return key_error("err.write", path_text(staged));
  std::error_code ec;
  fs::permissions(staged,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  ec);

  std::uint64_t written = 0;
  std::optional<std::string> write_error;
  int status = 0;
  net::ResponseHandler handler;
  handler.on_head = [&status](const net::HttpResponse& head) {
    status = head.status;
    return status >= 200 && status <= 299;
  };
  handler.on_body = [&](std::string_view piece) {
    if (offer.size > 0 && written + piece.size() > offer.size) {
      piece = piece.substr(0, static_cast<std::size_t>(offer.size - written));
    }
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (!out) {
      write_error = "cannot write " + path_text(staged);
      return false;
    }
    written += piece.size();
    progress.add_bytes(piece.size());
    return offer.size == 0 || written < offer.size;
  };

  net::HttpRequest request;
  request.url = offer.url;
  request.stall_limit = net::kDownloadStallLimit;
  request.cancel = &cancel;
  auto response = session.stream(request, handler);
  out.close();
  if (!out && !write_error) write_error = "cannot write " + path_text(staged);

  auto fail = [&staged](Status error) {
    std::error_code ignored;
    fs::remove(staged, ignored);
    return error;
  };
  if (cancel.load()) return fail(key_error("err.cancelled"));
  if (write_error) return fail(plain_error(*write_error));
  if (status != 0 && (status < 200 || status > 299)) {
    return fail(key_error("err.httpStatus", offer.url, std::to_string(status)));
  }
  if (!response) {
    // Reaching the size is how a body that runs on is cut; the checksum decides about it.
    bool cut_at_size = response.error().kind == net::HttpErrorKind::kStopped && offer.size > 0 &&
                       written == offer.size;
    if (!cut_at_size) {
      net::forget_route(routes, response.error());
      return fail(key_error("err.connect", offer.url));
    }
  }
  crash_point("self-update-downloaded");
  return ok_status();
}

bool launcher_checksum_matches(const fs::path& staged, std::string_view expected) {
  if (expected.empty()) return false;
  auto hashed = update::hash_file(staged, 0);
  if (!hashed) return false;
  return iequals_ascii(hashed->sha256.hex(), expected);
}

Status write_whats_new(const fs::path& data_dir, const update::LauncherUpdate& offer) {
  std::error_code ec;
  fs::create_directories(data_dir / "data", ec);
  Json notes = Json::object();
  notes["version"] = offer.version;
  notes["notes"] = offer.notes;
  return write_file_atomic(data_dir / "data" / "whatsnew.json", dump_json(notes, 2));
}

SwapPlan plan_swap(const fs::path& running_exe, const fs::path& staged,
                   std::string_view launcher_file_name) {
  SwapPlan plan;
  plan.staged = staged;
  plan.target = running_exe.parent_path() / launcher_file_name;
  if (running_exe != plan.target) plan.old = running_exe;
  plan.script = staged.parent_path() / kSwapScriptName;
  return plan;
}

Status place_target(const SwapPlan& plan) {
  if (plan.old.empty()) return ok_status();
  fs::path tmp = plan.target;
  tmp += ".tmp";
  std::error_code ec;
  fs::copy_file(plan.staged, tmp, fs::copy_options::overwrite_existing, ec);
  if (!ec) ec = platform::set_mode(tmp, 0755);
  if (!ec) crash_point("before-rename", plan.target);
  if (!ec) fs::rename(tmp, plan.target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return key_error("err.write", path_text(plan.target));
  }
  return ok_status();
}

std::string_view swap_script_text() {
  return kSwapScript;
}

Status start_swap(const SwapPlan& plan) {
  if (auto st = write_file_atomic(plan.script, kSwapScript); !st) return st;
  crash_point("self-update-script");
  platform::DetachedCommand command;
  command.program = "/bin/sh";
  command.args = {plan.script.string()};
  command.cwd = plan.script.parent_path();
  command.env = {{"TL_STAGED", plan.staged.string()},
                 {"TL_TARGET", plan.target.string()},
                 {"TL_TARGET_DIR", plan.target.parent_path().string()},
                 {"TL_OLD", plan.old.string()}};
  if (auto ec = platform::start_detached(command)) return plain_error(error_text(ec));
  return ok_status();
}

}  // namespace tl::tasks
