#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "app/command_table.hpp"
#include "app/line_reader.hpp"
#include "app/shells.hpp"
#include "app/worker_set.hpp"
#include "platform/terminal.hpp"

namespace tl::app {

namespace {

// Writes whole lines to standard output; one writer at a time.
class LineWriter {
 public:
  void write(const Json& line) {
    std::string text = dump_json(line);
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  // Ends the process with code 0 between two lines, never in the middle of one.
  [[noreturn]] void exit_between_lines() {
    mutex_.lock();
    std::fflush(stdout);
    std::_Exit(0);
  }

 private:
  std::mutex mutex_;  // serialises lines
};

// Set by the exit-after-answer hook (and by window_close) on the thread of the command that asked
// for it; read on that thread once the command has answered.
thread_local bool t_exit_after_answer = false;

Json answer(const Json& id, const Result<Json>& result) {
  Json line;
  line["id"] = id;
  if (result) {
    line["ok"] = *result;
  } else {
    line["err"] = result.error().wire();
  }
  return line;
}

// Runs one call and writes its answer; ends the process afterwards when the call asked for it.
void run_call_and_answer(AppState& state, LineWriter& out, const Json& id, const std::string& name,
                         const Json& args) {
  t_exit_after_answer = false;
  auto result = dispatch(command_table(), state, name, args);
  out.write(answer(id, result));
  if (t_exit_after_answer) out.exit_between_lines();
}

}  // namespace

int run_stdio_shell(AppState& state) {
  LineWriter out;
  state.events = EventSink([&out](std::string_view name, const Json& payload) {
    out.write(Json{{"event", name}, {"payload", payload}});
  });
  // The window is gone: the process ends once window_close has answered, as it does when its
  // window closes; commands still running end with it.
  state.window.close = [] { t_exit_after_answer = true; };
  state.window.exit_after_answer = [] { t_exit_after_answer = true; };

  WorkerSet workers;
  LineReader input(platform::read_standard_input, kMaxRequestLine);
  std::string line;
  while (true) {
    LineReader::Status status = input.next(line);
    if (status == LineReader::Status::kEnd) break;
    if (status == LineReader::Status::kTooLong) {
      out.write(answer(nullptr, plain_error("a request line is longer than " +
                                            std::to_string(kMaxRequestLine) + " bytes")));
      continue;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = parse_json(line);
    if (!request || !request->is_object()) {
      out.write(answer(nullptr,
                       request ? plain_error("a request must be a JSON object") : request.error()));
      continue;
    }
    Json id = request->value("id", Json(nullptr));
    const Json* cmd = json_member(*request, "cmd");
    if (cmd == nullptr || !cmd->is_string()) {
      out.write(answer(id, plain_error("missing field `cmd`")));
      continue;
    }
    std::string name = cmd->get<std::string>();
    Json args = request->value("args", Json(nullptr));
    if (command_table().is_quick(name)) {
      run_call_and_answer(state, out, id, name, args);
      continue;
    }
    bool taken = workers.submit([&state, &out, id, name, args = std::move(args)] {
      run_call_and_answer(state, out, id, name, args);
    });
    if (!taken) out.write(answer(id, key_error("err.busy")));
  }
  // The end of the input: every call already taken answers (or ends by its own time-outs) first.
  workers.drain();
  return 0;
}

int run_call(AppState& state, const std::string& name, const std::string& args_json) {
  Json args = Json::object();
  if (!args_json.empty()) {
    auto parsed = parse_json(args_json);
    if (!parsed) {
      std::cout << dump_json(Json{{"err", parsed.error().wire()}}) << std::endl;
      return 1;
    }
    args = std::move(*parsed);
  }
  auto result = dispatch(command_table(), state, name, args);
  if (result) {
    std::cout << dump_json(Json{{"ok", *result}}) << std::endl;
    return 0;
  }
  std::cout << dump_json(Json{{"err", result.error().wire()}}) << std::endl;
  return 1;
}

}  // namespace tl::app
