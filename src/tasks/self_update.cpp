/*
 * Downloads a new launcher executable into a staged file, compares its checksum and hands the
 * replacement of the installed one to a helper script. The staged path links the steps:
 * download_launcher fills the file or deletes it on failure, launcher_checksum_matches reads it,
 * and plan_swap derives the other paths from it. place_target and start_swap only follow that plan
 * and do not look at the content, so the checksum has to be compared before either is called.
 */
#include "tasks/self_update.hpp"

#include <cstdio>
#include <fstream>
#include <optional>

#include "base/crash_point.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/strings.hpp"
#include "platform/processes.hpp"
#include "update/hashing.hpp"

namespace tl::tasks {

Status download_launcher(const update::LauncherUpdate& offer, const fs::path& staged,
                         net::HttpSession& session, net::RouteState& routes,
                         const std::atomic<bool>& cancel, update::ProgressReporter& progress) {
  std::ofstream out(staged, std::ios::binary | std::ios::trunc);
  if (!out) return key_error("err.write", path_text(staged));
  std::error_code ec;
  // The outcome in ec is not looked at: a failed mode change does not end the download.
  fs::permissions(staged,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  ec);

  std::uint64_t written = 0;
  std::optional<std::string> write_error;
  // Stays 0 until a response head arrives, which later tells "no answer" from "answered with an
  // error status".
  int status = 0;
  net::ResponseHandler handler;
  handler.on_head = [&status](const net::HttpResponse& head) {
    status = head.status;
    return status >= 200 && status <= 299;
  };
  handler.on_body = [&](std::string_view piece) {
    // written never passes a known size, so the subtraction cannot wrap. With size 1000 and 900
    // written, a piece of 300 is cut to 100.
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
    // Also stops at exactly the announced size, so a complete download of known size may come back
    // as a kStopped error.
    return offer.size == 0 || written < offer.size;
  };

  net::HttpRequest request;
  request.url = offer.url;
  request.stall_limit = net::kDownloadStallLimit;
  request.cancel = &cancel;
  auto response = session.stream(request, handler);
  // Closing flushes the buffered bytes, so a full disk may show only here; the file must also be
  // closed before fail removes it.
  out.close();
  if (!out && !write_error) write_error = "cannot write " + path_text(staged);

  auto fail = [&staged](Status error) {
    std::error_code ignored;
    fs::remove(staged, ignored);
    return error;
  };
  // Tested first, because a cancelled transfer can also leave an error in response and would then
  // be reported as a failed connection.
  if (cancel.load()) return fail(key_error("err.cancelled"));
  if (write_error) return fail(plain_error(*write_error));
  // Tested before response, so that a server that did answer is reported by its status and its
  // route is not forgotten.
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
  // The error is dropped because a folder that is still missing shows in the result of the write
  // below.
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
  // Both paths share the folder, so the file name decides: "/games/tl-new" with the launcher name
  // "launcher" gives the target "/games/launcher" and old "/games/tl-new".
  if (running_exe != plan.target) plan.old = running_exe;
  plan.script = staged.parent_path() / platform::helper_script_name(platform::HelperScript::kSwap);
  return plan;
}

Status place_target(const SwapPlan& plan) {
  // An empty old means the target is the running executable itself, which is left to the script.
  if (plan.old.empty()) return ok_status();
  if (copy_file_atomic(plan.staged, plan.target, 0755)) {
    return key_error("err.write", path_text(plan.target));
  }
  return ok_status();
}

Status start_swap(const SwapPlan& plan) {
  auto text = platform::helper_script_text(platform::HelperScript::kSwap);
  if (auto st = write_file_atomic(plan.script, text); !st) return st;
  crash_point("self-update-script");
  auto ec = platform::start_helper_script(plan.script, plan.script.parent_path(),
                                          {{"TL_STAGED", plan.staged.string()},
                                           {"TL_TARGET", plan.target.string()},
                                           {"TL_TARGET_DIR", plan.target.parent_path().string()},
                                           {"TL_OLD", plan.old.string()}});
  // Success means only that the script was started; how its copying ends is not known here.
  if (ec) return plain_error(error_text(ec));
  return ok_status();
}

}  // namespace tl::tasks
