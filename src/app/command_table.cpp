/*
 * Keeps named handlers in a map and runs them by name, turning a refusal or a thrown exception
 * into an error result. The shared table is filled once, on the first call of command_table(), by
 * the per-area registration functions, and is handed out as const, so lookups from several threads
 * need no lock. dispatch() finds the handler, checks the shape of the arguments and runs it on the
 * caller's thread.
 */
#include "app/command_table.hpp"

#include <exception>

namespace tl::app {

// A name registered twice keeps only the later entry: handler, quick flag and access are replaced
// together, without an error.
void CommandTable::add(std::string name, Handler handler, Access access) {
  handlers_[std::move(name)] = Entry{std::move(handler), false, access};
}

void CommandTable::add_quick(std::string name, Handler handler, Access access) {
  handlers_[std::move(name)] = Entry{std::move(handler), true, access};
}

// The pointer leads into the map, so it holds only while the table lives and the entry stays.
const Handler* CommandTable::find(std::string_view name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second.handler;
}

bool CommandTable::is_quick(std::string_view name) const {
  auto it = handlers_.find(name);
  return it != handlers_.end() && it->second.quick;
}

bool CommandTable::reads_only(std::string_view name) const {
  auto it = handlers_.find(name);
  return it != handlers_.end() && it->second.access == Access::kReads;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, handler] : handlers_) out.push_back(name);
  return out;
}

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    add_core_commands(t);
    add_install_commands(t);
    add_net_commands(t);
    add_accounts_commands(t);
    add_game_commands(t);
    add_update_commands(t);
    add_update_run_commands(t);
    add_tasks_commands(t);
    add_launch_commands(t);
    add_self_update_commands(t);
    add_content_commands(t);
    return t;
  }();
  return table;
}

Result<Json> dispatch(const CommandTable& table, AppState& state, std::string_view name,
                      const Json& args) {
  const Handler* handler = table.find(name);
  if (handler == nullptr) return plain_error("unknown command `" + std::string(name) + "`");
  if (!args.is_null() && !args.is_object()) {
    return plain_error("invalid type: " + describe_json(args) + ", expected a map of arguments");
  }
  try {
    return (*handler)(state, args.is_null() ? Json::object() : args);
  } catch (const std::exception& e) {
    return plain_error(e.what());
  } catch (...) {
    return plain_error("unexpected failure");
  }
}

}  // namespace tl::app
