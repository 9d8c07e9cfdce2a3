// Entry point: parses the command line, settles the one-instance rule, runs the start-up
// sequence and hands over to a shell.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "app/cli.hpp"
#include "app/cli_texts.hpp"
#include "app/command_table.hpp"
#include "app/shells.hpp"
#include "app/startup.hpp"
#include "base/json.hpp"
#include "base/strings.hpp"
#include "base/version.hpp"
#include "game/token_socket.hpp"
#include "net/account_store.hpp"
#include "platform/instance.hpp"
#include "platform/terminal.hpp"
#if defined(TARVEL_HAVE_WINDOW)
#include "window/window_shell.hpp"
#endif

namespace {

// What a second start hands to the first: its working folder and its arguments, joined by "|".
std::string instance_message(int argc, char** argv) {
  std::vector<std::string> parts;
  std::error_code ec;
  parts.push_back(std::filesystem::current_path(ec).string());
  for (int i = 0; i < argc; ++i) parts.emplace_back(argv[i]);
  return tl::join(parts, "|");
}

// The verbs for people on a terminal, each with its own options.
struct VerbCommands {
  CLI::App* check = nullptr;
  CLI::App* update = nullptr;
  CLI::App* verify = nullptr;
  CLI::App* status = nullptr;
  std::string mode = "normal";
  std::string lang;

  void add_to(CLI::App& cli) {
    check = cli.add_subcommand("check", "Check the game files against the server's release");
    check->add_option("--mode", mode, "quick, normal or full")
        ->check(CLI::IsMember({"quick", "normal", "full"}))
        ->capture_default_str();
    update = cli.add_subcommand("update", "Check the game files and download what is missing");
    verify = cli.add_subcommand("verify", "Hash every game file and repair what differs");
    status = cli.add_subcommand("status", "Show the installed version, the folders and the server");
    for (CLI::App* verb : {check, update, verify, status}) {
      verb->add_option("--lang", lang, "Language of the messages: ru or en (default: ui.lang)")
          ->check(CLI::IsMember({"ru", "en"}));
    }
  }

  std::optional<tl::app::VerbRequest> parsed() const {
    tl::app::VerbRequest request;
    if (check->parsed()) {
      request.verb = tl::app::Verb::kCheck;
    } else if (update->parsed()) {
      request.verb = tl::app::Verb::kUpdate;
    } else if (verify->parsed()) {
      request.verb = tl::app::Verb::kVerify;
    } else if (status->parsed()) {
      request.verb = tl::app::Verb::kStatus;
    } else {
      return std::nullopt;
    }
    request.mode = mode;
    if (!lang.empty()) request.lang = lang;
    return request;
  }
};
// The session token service for the clients this launcher starts, serving until it is destroyed.
// None when another launcher serves the socket or it cannot be set up (the launcher runs on
// without it).
std::unique_ptr<tl::game::TokenServer> start_token_server(tl::app::AppState& state) {
  auto path = tl::game::token_socket_path();
  if (!path) return nullptr;
  tl::game::TokenServices services{
      .registry = state.clients,
      .accounts = state.accounts,
      .accounts_file = [&state] { return tl::net::accounts_path(state.paths()->data_dir); },
      .server =
          [&state] { return state.config.with([](const tl::Config& c) { return c.server; }); },
      .routes = state.routes,
      .client_env = [] { return tl::net::process_client_environment(); },
  };
  auto server = std::make_unique<tl::game::TokenServer>(std::move(services));
  if (server->start(*path) != tl::game::TokenServer::Start::kServing) return nullptr;
  state.token_socket = *path;
  return server;
}

#if defined(TARVEL_HAVE_WINDOW)
// A bare start: the window, as the one instance of the launcher (a later start brings it
// forward). Without a display it says where the terminal verbs are and fails.
int run_window(int argc, char** argv, bool automation) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  bool has_display =
      (display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0');
  if (!has_display || !tl::window::WindowShell::open_display()) {
    std::cerr << "tarvel-launcher: no display to show the window on; on a terminal use "
                 "`tarvel-launcher check|update|verify|status` (see --help)"
              << std::endl;
    return 1;
  }
  tl::window::WindowShell shell(tl::window::ShellOptions{.automation = automation});
  auto acquired = tl::platform::acquire_instance(tl::kAppId, instance_message(argc, argv),
                                                 [&shell](std::string) { shell.bring_forward(); });
  if (acquired.role == tl::platform::InstanceRole::kForwarded) return 0;
  if (acquired.role == tl::platform::InstanceRole::kUnavailable) {
    std::cerr << "one-instance lock unavailable (" << acquired.error << "); running without it"
              << std::endl;
  }
  auto state = tl::app::start_up();
  if (!state) {
    std::cerr << state.error() << std::endl;
    return 1;
  }
  auto token_server = start_token_server(**state);
  int code = shell.run(**state);
  token_server.reset();  // before the state it serves from
  if (!shell.commands_finished()) {
    // A command still runs on the state: end here rather than destroy the state under it.
    acquired.lock.reset();
    std::fflush(stdout);
    std::_Exit(code);
  }
  return code;
}
#endif

}  // namespace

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

  bool automation = false;
#if defined(TARVEL_DEV_OVERRIDES) && defined(TARVEL_HAVE_WINDOW)
  // For end-to-end tests only: the window under WebKitWebDriver's control.
  cli.add_flag("--automation", automation)->group("");
#endif

  VerbCommands verbs;
  verbs.add_to(cli);
  cli.require_subcommand(0, 1);

  CLI11_PARSE(cli, argc, argv);
  const std::optional<tl::app::VerbRequest> verb = verbs.parsed();

  if (!stdio && !call->parsed() && !verb) {
#if defined(TARVEL_HAVE_WINDOW)
    return run_window(argc, argv, automation);
#else
    (void)automation;
    std::cout << cli.help();
    return 0;
#endif
  }

  // The one-instance rule is settled before the start-up touches any file. A serving shell (the
  // stdio shell or the window) becomes the one instance or hands its start over to the
  // live one and ends. A verb holds the lock like a serving shell for its whole run, but is
  // refused while another launcher runs (two launchers would update one folder at once). A
  // one-shot `call` is never handed over (its answer belongs to its caller) and never takes the
  // lock (a window started meanwhile must not be swallowed by it); while another instance runs
  // it only runs commands that read.
  std::unique_ptr<tl::platform::InstanceLock> instance;
  if (call->parsed()) {
    if (!tl::app::command_table().reads_only(call_name) &&
        tl::platform::instance_running(tl::kAppId)) {
      std::cout << tl::dump_json(
                       tl::Json{{"err", "another launcher is running: close it before running `" +
                                            call_name + "`"}})
                << std::endl;
      return 1;
    }
  } else {
    const auto refuse = [&verb] {
      const tl::Lang lang = tl::app::lang_before_startup(verb->lang);
      std::cerr << tl::app::cli_catalogue().text(lang, "cli.anotherInstance") << std::endl;
      return tl::app::kExitFailed;
    };
    if (verb && tl::platform::instance_running(tl::kAppId)) return refuse();
    auto acquired =
        tl::platform::acquire_instance(tl::kAppId, instance_message(argc, argv), [](std::string) {
          // Headless: no window to bring forward.
        });
    if (acquired.role == tl::platform::InstanceRole::kForwarded) return verb ? refuse() : 0;
    if (acquired.role == tl::platform::InstanceRole::kUnavailable) {
      std::cerr << "one-instance lock unavailable (" << acquired.error << "); running without it"
                << std::endl;
    }
    instance = std::move(acquired.lock);
  }

  auto state = tl::app::start_up();
  if (!state) {
    std::cerr << state.error() << std::endl;
    return 1;
  }
  if (call->parsed()) return tl::app::run_call(**state, call_name, call_args);
  if (verb) {
    tl::app::ProgressStyle style;
    style.terminal = tl::platform::stdout_is_terminal();
    style.columns = tl::platform::terminal_columns().value_or(80);
    return tl::app::run_verb(**state, *verb, tl::app::Console{std::cout, std::cerr, style});
  }
  auto token_server = start_token_server(**state);
  int code = tl::app::run_stdio_shell(**state);
  token_server.reset();  // before the state it serves from
  return code;
}
