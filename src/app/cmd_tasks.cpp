// Commands of the game folder move and the support page: move_game, cancel_move, support_info,
// open_external, open_path, open_graphics_log.

#include <charconv>
#include <chrono>
#include <thread>

#include "app/command_table.hpp"
#include "base/install_log.hpp"
#include "base/remembered_folder.hpp"
#include "base/resources.hpp"
#include "net/route.hpp"
#include "platform/system.hpp"
#include "tasks/move.hpp"
#include "tasks/open.hpp"
#include "tasks/support.hpp"

namespace tl::app {

namespace {

// Dev builds only: TARVEL_DEV_MOVE_PIECE_PAUSE_MS milliseconds of pause after every piece a move
// copies, so that a test can cancel a move half-way on a small tree. None otherwise.
tasks::PieceHook piece_pause() {
  auto text = dev_override("TARVEL_DEV_MOVE_PIECE_PAUSE_MS");
  if (!text) return {};
  unsigned ms = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), ms);
  // The whole text must be a number above zero: "250" pauses 250 ms, while "250ms", "-5", "0" or a
  // number too big for unsigned gives no hook.
  if (ec != std::errc() || end != text->data() + text->size() || ms == 0) return {};
  return [ms](std::string_view) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

// Moves the game folder in the order check, copy, switch. The guard shuts out other tasks for the
// whole run, while `running` carries the separate flag through which cancel_move reaches this
// call.
Result<Json> move_game(AppState& state, const Json& args) {
  auto dir = json_string(args, "dir");
  if (!dir) return dir.take_error();
  auto lease = state.guard.take();
  if (!lease) return lease.take_error();
  // Begun only once the guard is held, so a second call that the guard refuses never touches the
  // state of the move under way.
  auto running = state.move.begin();

  PathsRef paths = state.paths();
  auto request = tasks::check_move(*dir, paths->game_dir, state.config.copy().game.profiles);
  if (!request) return request.take_error();
  auto done = tasks::run_move(*request, state.exe, *paths, state.config, state.events,
                              running.cancel_flag(), piece_pause());
  if (!done) return done.take_error();
  // The application switches folders only after run_move succeeded; on an error it goes on with
  // the old paths.
  state.set_paths(done->paths);
  // Called before the answer is built and returned, so the hook must not end the process on the
  // spot, or the page would never learn the result.
  if (done->restart && state.window.exit_after_answer) state.window.exit_after_answer();
  return tasks::move_json(*request, *done);
}

// Takes no guard, since move_game holds it throughout. It only signals: the null answer does not
// mean that the move has ended.
Result<Json> cancel_move(AppState& state, const Json&) {
  state.move.cancel();
  return Json(nullptr);
}

// Collects the facts first and leaves the wording to support_report. The remembered folder is
// listed beside the current one, as the two can differ.
Result<Json> support_info(AppState& state, const Json&) {
  PathsRef paths = state.paths();
  tasks::SupportFacts facts;
  facts.os_label = platform::os_label();
  facts.os_description = platform::os_description();
  facts.route = net::current_route(state.routes);
  facts.exe = state.exe;
  facts.game_dir = paths->game_dir;
  facts.data_dir = paths->data_dir;
  facts.remembered = read_remembered_game_dir();
  facts.log = install_log_path();
  return Json(tasks::support_report(facts));
}

// Last step shared by the three open commands. It checks nothing itself, so callers must pass a
// target they have already vetted or built themselves.
Result<Json> open_target(const std::string& target) {
  if (auto opened = tasks::open_in_desktop(target); !opened) return opened.take_error();
  return Json(nullptr);
}

Result<Json> open_external(AppState& state, const Json& args) {
  auto url = json_string(args, "url");
  if (!url) return url.take_error();
  auto link = tasks::vet_link(*url, state.config.copy().server);
  if (!link) return link.take_error();
  // Opens the link that vet_link returned, not the text the page sent.
  return open_target(*link);
}

Result<Json> open_path(AppState& state, const Json& args) {
  auto path = json_string(args, "path");
  if (!path) return path.take_error();
  PathsRef paths = state.paths();
  // The path is judged against the current game and data folders, so the answer for the same path
  // can change after a move.
  auto folder = tasks::vet_folder(*path, paths->game_dir, paths->data_dir);
  if (!folder) return folder.take_error();
  return open_target(folder->string());
}

Result<Json> open_graphics_log(AppState& state, const Json&) {
  auto folder = tasks::graphics_log_folder(state.paths()->data_dir);
  if (!folder) return folder.take_error();
  std::error_code ec;
  // Made absolute because a relative path would depend on the working folder of whatever program
  // opens it.
  return open_target(std::filesystem::absolute(*folder, ec).string());
}

}  // namespace

void add_tasks_commands(CommandTable& table) {
  table.add("move_game", move_game);
  table.add_quick("cancel_move", cancel_move);
  table.add("support_info", support_info, Access::kReads);
  table.add("open_external", open_external);
  table.add("open_path", open_path);
  table.add("open_graphics_log", open_graphics_log);
}

}  // namespace tl::app
