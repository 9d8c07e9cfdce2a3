// Every command of the native command table with its arguments and its answer. A call with a
// wrong name or wrong arguments does not compile. commands.test.ts holds this list against the
// native table.

import type {
  Account,
  AccountInput,
  Boot,
  Challenge,
  Config,
  Content,
  GameSettings,
  LaunchResult,
  Peek,
  Plan,
  Probe,
  Progress,
  Role,
  RunningClient,
  RunResult,
} from "./types";

type None = Record<string, never>;

export interface Commands {
  bootstrap: { args: None; result: Boot };
  ui_ready: { args: None; result: null };
  window_minimize: { args: None; result: null };
  window_close: { args: None; result: null };
  save_config: { args: { config: Config }; result: null };
  reset_config: { args: None; result: Config };
  pick_game_dir: { args: None; result: string | null };
  probe_game_dir: { args: { path: string }; result: Probe };
  set_game_dir: { args: { dir: string }; result: string };
  finish_install: {
    args: { startMenu: boolean };
    result: { copied: boolean; launcher: string; shortcuts: number };
  };
  make_shortcuts: { args: None; result: number };
  move_game: { args: { dir: string }; result: { dir: string; restart: boolean } };
  cancel_move: { args: None; result: null };
  update_launcher: { args: None; result: null };
  support_info: { args: None; result: string };
  open_external: { args: { url: string }; result: null };
  open_path: { args: { path: string }; result: null };
  open_graphics_log: { args: None; result: null };
  connection_route: { args: None; result: string };
  accounts_list: { args: None; result: Account[] };
  account_delete: { args: { id: string }; result: Account[] };
  accounts_reorder: { args: { order: string[] }; result: Account[] };
  accounts_select: { args: { ids: string[] }; result: null };
  account_save: {
    args: { account: AccountInput };
    result: { accounts: Account[]; challenge: Challenge | null };
  };
  account_verify: { args: { ticket: string; code: string }; result: Account[] };
  account_sign_out: { args: { id: string }; result: Account[] };
  account_roles: { args: { id: string }; result: Role[] };
  peek_update: { args: None; result: Peek };
  check_updates: { args: { mode: "quick" | "normal" | "full" }; result: Plan };
  start_update: { args: { overlayOnly: boolean }; result: RunResult };
  cancel_update: { args: None; result: null };
  clear_cache: { args: None; result: null };
  launch_game: {
    args: { request: { profile: string; accounts: string[] } };
    result: LaunchResult;
  };
  vulkan_available: { args: None; result: boolean };
  clients_list: { args: None; result: RunningClient[] };
  stop_clients: { args: { pids: number[] }; result: number };
  game_settings_read: { args: None; result: GameSettings };
  game_settings_write: { args: { settings: GameSettings }; result: GameSettings };
  game_resolutions: { args: None; result: [number, number][] };
  fetch_content: { args: None; result: Content };
}

export type CommandName = keyof Commands;
export type ArgsOf<C extends CommandName> = Commands[C]["args"];
export type ResultOf<C extends CommandName> = Commands[C]["result"];

export interface Events {
  "update:progress": Progress;
  "update:plan": Plan;
  "update:warning": string;
  "update:done": RunResult;
  "move:progress": Omit<Progress, "detail">;
}
export type EventName = keyof Events;

// The names at run time; the check below fails to compile when a name is missing here.
export const COMMAND_NAMES = [
  "bootstrap",
  "ui_ready",
  "window_minimize",
  "window_close",
  "save_config",
  "reset_config",
  "pick_game_dir",
  "probe_game_dir",
  "set_game_dir",
  "finish_install",
  "make_shortcuts",
  "move_game",
  "cancel_move",
  "update_launcher",
  "support_info",
  "open_external",
  "open_path",
  "open_graphics_log",
  "connection_route",
  "accounts_list",
  "account_delete",
  "accounts_reorder",
  "accounts_select",
  "account_save",
  "account_verify",
  "account_sign_out",
  "account_roles",
  "peek_update",
  "check_updates",
  "start_update",
  "cancel_update",
  "clear_cache",
  "launch_game",
  "vulkan_available",
  "clients_list",
  "stop_clients",
  "game_settings_read",
  "game_settings_write",
  "game_resolutions",
  "fetch_content",
] as const satisfies readonly CommandName[];

type Missing = Exclude<CommandName, (typeof COMMAND_NAMES)[number]>;
export const everyCommandListed: [Missing] extends [never] ? true : Missing = true;
