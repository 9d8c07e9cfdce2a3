#pragma once
// The command surface: one table maps each command name to its handler. Every call gets exactly
// one answer: a JSON value or an error string.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tl::app {

// A handler reads its camel-case arguments strictly from `args` (an object) and answers.
// Handlers may block; the shells run their calls on a bounded set of workers (worker_set.hpp).
using Handler = std::function<Result<Json>(AppState& state, const Json& args)>;

// What a command does to the launcher's files. A one-shot `call` runs beside another running
// instance only when its command reads: anything else would change files behind that instance's
// back (its configuration in memory, a running update). Commands write unless registered as
// reading, so a new command is refused there until someone says otherwise.
enum class Access { kWrites, kReads };

class CommandTable {
 public:
  void add(std::string name, Handler handler, Access access = Access::kWrites);
  // A quick command never blocks: it sets a flag, copies a value or acts on the window. A shell
  // runs it at once on its own thread instead of on a worker, so it answers even while every
  // worker is taken (a cancel must reach the task it cancels, whatever else is running).
  void add_quick(std::string name, Handler handler, Access access = Access::kWrites);
  const Handler* find(std::string_view name) const;
  bool is_quick(std::string_view name) const;
  // True only for a known command registered as reading.
  bool reads_only(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  struct Entry {
    Handler handler;
    bool quick = false;
    Access access = Access::kWrites;
  };
  std::map<std::string, Entry, std::less<>> handlers_;
};

// The table of every command the launcher knows.
const CommandTable& command_table();

// Runs one command. The name is compared exactly; an unknown name is refused. `args` must be an
// object (null counts as an empty one). A handler that throws answers with the exception's text
// instead of ending the process.
Result<Json> dispatch(const CommandTable& table, AppState& state, std::string_view name,
                      const Json& args);

// The per-area registrations, one file each.
void add_core_commands(CommandTable& table);
void add_net_commands(CommandTable& table);
void add_accounts_commands(CommandTable& table);
void add_game_commands(CommandTable& table);
void add_install_commands(CommandTable& table);
void add_update_commands(CommandTable& table);
void add_update_run_commands(CommandTable& table);
void add_tasks_commands(CommandTable& table);
void add_launch_commands(CommandTable& table);
void add_self_update_commands(CommandTable& table);
void add_content_commands(CommandTable& table);

}  // namespace tl::app
