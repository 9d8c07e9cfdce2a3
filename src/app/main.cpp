// Entry point: parses the command line, runs the start-up sequence and hands over to a shell.

#include <CLI/CLI.hpp>
#include <iostream>

#include "app/shells.hpp"
#include "app/startup.hpp"
#include "base/version.hpp"

int main(int argc, char** argv) {
  CLI::App cli{std::string(tl::kProductName) + " " + tl::kLauncherVersion};
  cli.set_version_flag("--version", std::string(tl::kLauncherVersion));
  bool stdio = false;
  cli.add_flag("--stdio", stdio, "Serve the command surface as JSON lines on stdin/stdout");

  std::string call_name;
  std::string call_args;
  auto* call = cli.add_subcommand("call", "Run one command and print its answer as JSON");
  call->add_option("name", call_name, "Command name, e.g. bootstrap")->required();
  call->add_option("args", call_args, "Arguments as a JSON object");

  CLI11_PARSE(cli, argc, argv);

  if (!stdio && !call->parsed()) {
    std::cout << cli.help();
    return 0;
  }

  auto state = tl::app::start_up();
  if (!state) {
    std::cerr << state.error() << std::endl;
    return 1;
  }
  if (call->parsed()) return tl::app::run_call(**state, call_name, call_args);
  return tl::app::run_stdio_shell(**state);
}
