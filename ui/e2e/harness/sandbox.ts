// A sandbox for one launcher: a temporary HOME with its XDG folders, a game-like tree with the
// launcher binary copied into Game/launcher/ (so its data folder is Game/launcher), and the
// development overrides that point it at the world's servers, key and CA.
import { execFile } from "node:child_process";
import { chmod, copyFile, cp, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";

import { bins, repoRoot, requireFile } from "./paths";

const run = promisify(execFile);

// The server settings of a development build (the ServerConfig shape).
export interface ServerSettings {
  manifestUrl: string;
  contentUrl: string;
  siteUrl: string;
  registerUrl: string;
  authUrl: string;
  allowHttpAuth: boolean;
  headers: { name: string; value: string }[];
  routes: { id: string; hosts: Record<string, string> }[];
}

export interface Sandbox {
  root: string;
  home: string;
  game: string; // the game folder (Game/)
  launcher: string; // Game/launcher/tarvel-launcher
  dataDir: string; // Game/launcher
  env: NodeJS.ProcessEnv; // the environment of every launcher process of this sandbox
  // Runs a terminal verb or `call` of the sandboxed launcher; resolves with its output.
  runLauncher(args: string[]): Promise<{ stdout: string; stderr: string }>;
  remove(): Promise<void>;
}

export interface SandboxOptions {
  server: ServerSettings;
  manifestKey?: string;
  caFile?: string;
  display: string;
  env?: Record<string, string>;
  // The user's config.json (data/config.json below the data folder), written before the start.
  config?: unknown;
  // Copied into the game folder before the start (an installed game).
  installTree?: string;
}

export async function makeSandbox(options: SandboxOptions): Promise<Sandbox> {
  requireFile(bins.launcher, "tarvel-launcher");
  const root = await mkdtemp(path.join(os.tmpdir(), "tarvel-e2e-"));
  const home = path.join(root, "home");
  const runtime = path.join(root, "run");
  const game = path.join(root, "Game");
  const dataDir = path.join(game, "launcher");
  const launcher = path.join(dataDir, "tarvel-launcher");
  await mkdir(home, { recursive: true });
  await mkdir(runtime, { recursive: true, mode: 0o700 });
  await chmod(runtime, 0o700);
  await mkdir(dataDir, { recursive: true });
  await copyFile(bins.launcher, launcher);
  await chmod(launcher, 0o755);
  if (options.installTree !== undefined) await cp(options.installTree, game, { recursive: true });
  const serverFile = path.join(root, "server.json");
  await writeFile(serverFile, JSON.stringify(options.server, null, 2));
  if (options.config !== undefined) {
    await mkdir(path.join(dataDir, "data"), { recursive: true });
    await writeFile(path.join(dataDir, "data/config.json"), JSON.stringify(options.config));
  }
  const env: NodeJS.ProcessEnv = {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    LANG: "C.UTF-8",
    HOME: home,
    XDG_DATA_HOME: path.join(home, ".local/share"),
    XDG_STATE_HOME: path.join(home, ".local/state"),
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_RUNTIME_DIR: runtime,
    DISPLAY: options.display,
    GDK_BACKEND: "x11",
    NO_AT_BRIDGE: "1",
    TARVEL_DEV_SERVER_CONFIG: serverFile,
    // GTK and WebKit keep caches for the life of the process; only the launcher's own leaks are
    // of interest to the sanitizer.
    UBSAN_OPTIONS: "print_stacktrace=1",
    LSAN_OPTIONS: `suppressions=${path.join(repoRoot, "ui/e2e/harness/lsan.supp")}:print_suppressions=0`,
    ...(options.manifestKey !== undefined ? { TARVEL_DEV_MANIFEST_KEY: options.manifestKey } : {}),
    ...(options.caFile !== undefined ? { TARVEL_DEV_CA_FILE: options.caFile } : {}),
    ...options.env,
  };
  return {
    root,
    home,
    game,
    launcher,
    dataDir,
    env,
    runLauncher: (args) => run(launcher, args, { env, cwd: game }),
    remove: () => rm(root, { recursive: true, force: true }),
  };
}
