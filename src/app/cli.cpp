/*
 * Carries one command-line verb from its request to an exit code. run_verb replaces the state's
 * event sink with one that feeds a shared ProgressPrinter, then lets VerbRun dispatch commands and
 * render what they answer. For check, update and verify, a Canceller thread polls for an interrupt
 * while the verb blocks in dispatch. Results, errors and progress go through the same printer,
 * which is closed once the verb has its code, so progress that arrives late draws nothing.
 */
#include "app/cli.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/cli_texts.hpp"
#include "app/command_table.hpp"
#include "base/files.hpp"
#include "base/folders.hpp"
#include "base/strings.hpp"
#include "platform/terminal.hpp"
#include "update/cache.hpp"

namespace tl::app {

namespace fs = std::filesystem;

namespace {

// While it lives, a received interrupt is turned into "cancel_update", sent again every 100 ms
// until the verb ends: a task that takes the guard clears the cancel flag, so a request that fell
// between the check and the run must be repeated to reach the run.
class Canceller {
 public:
  // The thread keeps references to both arguments, so they must outlive this object.
  Canceller(AppState& state, const platform::InterruptCatcher& catcher)
      : thread_([&state, &catcher](std::stop_token stop) {
          while (!stop.stop_requested()) {
            if (catcher.received() != 0) {
              (void)dispatch(command_table(), state, "cancel_update", Json::object());
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
            } else {
              // The short poll bounds how long a first interrupt waits before it is acted on.
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
          }
        }) {}

 private:
  // Its destructor requests a stop and joins, so leaving the scope waits for a dispatch or sleep
  // in progress.
  std::jthread thread_;
};

// One verb's run. The public verbs return exit codes and print their own messages, so a caller
// only passes a nonzero code on.
class VerbRun {
 public:
  VerbRun(AppState& state, const Console& console, Lang lang,
          std::shared_ptr<ProgressPrinter> printer)
      : state_(state),
        console_(console),
        lang_(lang),
        catalogue_(cli_catalogue()),
        printer_(std::move(printer)) {}

  int check(const std::string& mode, Json* summary_out = nullptr) {
    Json args = Json::object();
    args["mode"] = mode;
    auto summary = call("check_updates", args);
    // Asked before the error is looked at: a check that failed because it was cancelled ends with
    // the signal's code (SIGINT is 2, giving 130), not with 1.
    if (int code = interrupted()) return code;
    if (!summary) return failed(summary.error());
    show_summary(*summary);
    // Moved out last, because show_summary still reads it.
    if (summary_out != nullptr) *summary_out = std::move(*summary);
    return kExitOk;
  }

  // Starts with the same check as the check verb and goes on only if its summary is not up to
  // date. A summary without "upToDate" counts as having work to do.
  int update(const std::string& mode) {
    Json summary;
    if (int code = check(mode, &summary); code != kExitOk) return code;
    if (summary.value("upToDate", false)) return kExitOk;
    // Catches an interrupt that came while the summary was being printed, before any update is
    // started.
    if (int code = interrupted()) return code;
    Json args = Json::object();
    args["overlayOnly"] = false;
    auto result = call("start_update", args);
    if (!result) {
      if (int code = interrupted()) return code;
      return failed(result.error());
    }
    // A run that finished although an interrupt came (cancelling has no effect once the files
    // are in place) is reported as what it is: done.
    say(text("status.done"));
    // Milliseconds are rounded up to whole seconds, with one second as the least: 2001 gives 3000
    // / 1000 = 3, while 0 gives 999 / 1000 = 0 and is raised to 1.
    const std::uint64_t elapsed_ms = u64(*result, "elapsedMs");
    say(text("cli.updated",
             {{"files", count_words(u64(*result, "updated"), Noun::kFile, lang_)},
              {"size", human_size(u64(*result, "bytes"))},
              {"deleted", count_words(u64(*result, "deleted"), Noun::kFile, lang_)},
              {"time", human_duration(std::max<std::uint64_t>(1, (elapsed_ms + 999) / 1000))}}));
    return kExitOk;
  }

  // Prints what is known locally first, so the version and folders appear even when the server
  // cannot be asked. A blank manifest URL ends the verb before peek_update is dispatched.
  int status() {
    Config config = state_.config.copy();
    PathsRef paths = state_.paths();
    update::Cache cache = update::load_cache(update::cache_file_path(paths->data_dir / "cache"));
    const std::string version =
        cache.version.empty() ? text("status.versionUnknown") : cache.version;
    say(text("status.version", {{"version", version}}));
    say(text("cli.gameDir", {{"dir", path_text(paths->game_dir)}}));
    say(text("cli.dataDir", {{"dir", path_text(paths->data_dir)}}));
    if (trim(config.server.manifest_url).empty()) return failed(key_error("err.noManifestUrl"));
    auto peek = call("peek_update", Json::object());
    if (!peek) return failed(peek.error());
    if (peek->value("releaseChanged", false)) {
      say(text("cli.pending", {{"version", peek->value("version", std::string())}}));
    } else {
      say(text("cli.noPending"));
    }
    if (peek->value("overlayChanged", false)) say(text("cli.overlayPending"));
    return kExitOk;
  }

  // The catcher is borrowed and must outlive the verb call. Without one, interrupted() returns 0.
  void set_catcher(const platform::InterruptCatcher* catcher) { catcher_ = catcher; }

 private:
  Result<Json> call(std::string_view name, const Json& args) {
    return dispatch(command_table(), state_, name, args);
  }

  void show_summary(const Json& summary) {
    say(text("cli.serverVersion", {{"version", summary.value("version", std::string())}}));
    if (summary.value("upToDate", false)) {
      say(text("status.upToDate"));
    } else {
      // An update is called required only if a release is pending too; the flag alone gives the
      // ordinary "found" text.
      const bool required =
          summary.value("required", false) && summary.value("releasePending", false);
      const NamedValues values = {{"files", count_words(u64(summary, "files"), Noun::kFile, lang_)},
                                  {"size", summary.value("bytesHuman", std::string())}};
      say(text(required ? "status.updateRequired" : "status.updateFound", values));
      if (std::uint64_t n = u64(summary, "delete"); n > 0) {
        say(text("cli.toDelete", {{"n", group_number(n, lang_)}}));
      }
    }
    // A missing launcher entry, or one that is not an object, means there is no offer to print.
    const Json* launcher = json_member(summary, "launcher");
    if (launcher != nullptr && launcher->is_object()) {
      say(text("cli.launcherOffer", {{"version", launcher->value("version", std::string())}}));
    }
  }

  // 128 + the signal when an interrupt came (after telling the user what is kept); else 0.
  int interrupted() {
    // Each nonzero result also prints the message, so callers return at once and the user reads it
    // a single time.
    const int signo = catcher_ != nullptr ? catcher_->received() : 0;
    if (signo == 0) return 0;
    printer_->print(console_.err, text("cli.interrupted"));
    return kExitSignalBase + signo;
  }

  int failed(const Error& error) {
    printer_->print(
        console_.err,
        text("status.error", {{"message", catalogue_.format_error(lang_, error.wire())}}));
    return kExitFailed;
  }

  void say(const std::string& line) { printer_->print(console_.out, line); }

  std::string text(std::string_view key, const NamedValues& values = {}) const {
    return catalogue_.text(lang_, key, values);
  }

  // Reads a count leniently: a missing field, or a value not stored as an unsigned number, gives
  // 0.
  static std::uint64_t u64(const Json& object, const char* key) {
    const Json* value = json_member(object, key);
    return value != nullptr && value->is_number_unsigned() ? value->get<std::uint64_t>() : 0;
  }

  AppState& state_;
  const Console& console_;
  const Lang lang_;
  const Catalogue& catalogue_;
  std::shared_ptr<ProgressPrinter> printer_;
  const platform::InterruptCatcher* catcher_ = nullptr;
};

}  // namespace

int run_verb(AppState& state, const VerbRequest& request, const Console& console) {
  const Lang lang = lang_from_code(request.lang.value_or(state.config.copy().ui.lang));
  const Catalogue& catalogue = cli_catalogue();
  // Shared with the event sink: a reporter's last event may arrive after the verb has returned.
  auto printer = std::make_shared<ProgressPrinter>(console.out, console.style, lang, catalogue);
  // The sink shares ownership of the printer but holds the error stream by reference, so the
  // streams behind `console` must outlive the sink. The catalogue is a static and needs no such
  // care.
  state.events = EventSink(
      [printer, &err = console.err, lang, &catalogue](std::string_view name, const Json& payload) {
        if (name == "update:progress") {
          printer->show(payload);
        } else if (name == "update:warning") {
          // A string payload is already in the form format_error takes; other payloads are shown
          // as their JSON text.
          const std::string warning =
              payload.is_string() ? payload.get<std::string>() : dump_json(payload);
          printer->print(err, catalogue.format_error(lang, warning));
        }
      });

  VerbRun run(state, console, lang, printer);
  int code = kExitFailed;
  if (request.verb == Verb::kStatus) {
    // Nothing to cancel: an interrupt ends the process the usual way.
    code = run.status();
  } else {
    // Declared before the canceller, so it is destroyed after it: the polling thread has been
    // joined by the time the catcher goes away.
    platform::InterruptCatcher catcher;
    run.set_catcher(&catcher);
    Canceller canceller(state, catcher);
    switch (request.verb) {
      case Verb::kCheck:
        code = run.check(request.mode);
        break;
      case Verb::kUpdate:
        code = run.update("normal");
        break;
      case Verb::kVerify:
        code = run.update("full");
        break;
      case Verb::kStatus:
        break;
    }
  }
  printer->close();
  return code;
}

// Each step that fails (folders, reading, parsing) falls back to Russian without reporting an
// error.
Lang lang_before_startup(const std::optional<std::string>& lang) {
  if (lang) return lang_from_code(*lang);
  auto paths = resolve_folders(std::nullopt, system_folder_env());
  if (!paths) return Lang::kRu;
  auto text = read_file(config_path(paths->data_dir));
  if (!text) return Lang::kRu;
  auto config = parse_config(*text);
  return config ? lang_from_code(config->ui.lang) : Lang::kRu;
}

}  // namespace tl::app
