// One helper starts a whole world for a scenario: a display, the servers, a sandbox, the driver
// and the launcher window under its control. `stop()` ends all of it in reverse order.
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";

import { startDisplay, type Display } from "./display";
import { bins, outputDir, requireFile } from "./paths";
import { freePort, start, stop, type Started } from "./processes";
import { makeSandbox, type Sandbox, type ServerSettings } from "./sandbox";
import {
  publishRelease,
  startAccountServer,
  startPatchServer,
  type AccountServer,
  type FixtureAccount,
  type PatchServer,
  type Release,
  type ReleaseOptions,
} from "./servers";
import { Session, wire, type JsonValue } from "./webdriver";

export interface WorldOptions {
  // Names target/e2e/<scenario>/, where screenshots and logs go.
  scenario: string;
  // A release on the patch server (default: the small default release); false: no patch server
  // and an empty manifest address.
  release?: ReleaseOptions | false;
  // "installed": the release's files are in the game folder before the start.
  game?: "none" | "installed";
  // The account server's accounts (default: none) and extra pages of the account site.
  accounts?: FixtureAccount[];
  accountPages?: Record<string, string>;
  // content.json on the patch server (the content feed); default: none (the feed is offline).
  content?: unknown;
  // The user's configuration file before the start.
  config?: unknown;
  // More variables for the launcher (TARVEL_DEV_FAIL_COMMAND, ...).
  env?: Record<string, string>;
  // Start the launcher window at once (default true); otherwise call world.launch().
  launch?: boolean;
}

export interface World {
  display: Display;
  sandbox: Sandbox;
  release?: Release;
  patchServer?: PatchServer;
  accountServer: AccountServer;
  server: ServerSettings;
  out: string; // target/e2e/<scenario>
  session: Session; // valid after launch
  // Starts the launcher window through the driver and waits until the page is shown.
  launch(): Promise<Session>;
  // What the launcher wrote on standard error so far.
  launcherLog(): Promise<string>;
  // Calls a command through the bridge from the page's main frame, as the page does; the answer
  // is {ok: RESULT} or {err: ERROR STRING}.
  call<T extends JsonValue>(cmd: string, args?: Record<string, JsonValue>): Promise<Answer<T>>;
  stop(): Promise<void>;
}

export type Answer<T> = { ok: T; err?: undefined } | { ok?: undefined; err: string };

const launcherId = 900_000; // call ids far above the page's own

export async function startWorld(options: WorldOptions): Promise<World> {
  const out = outputDir(options.scenario);
  await rm(out, { recursive: true, force: true });
  await mkdir(out, { recursive: true });
  const stack: (() => Promise<void>)[] = [];
  const stopAll = async () => {
    for (const undo of stack.reverse()) await undo().catch(() => {});
  };
  try {
    const display = await startDisplay(out);
    stack.push(() => display.stop());
    const work = path.join(out, "work");
    await mkdir(work, { recursive: true });

    let release: Release | undefined;
    let patchServer: PatchServer | undefined;
    if (options.release !== false) {
      release = await publishRelease(work, options.release ?? {});
      if (options.content !== undefined) {
        await writeFile(path.join(release.root, "content.json"), JSON.stringify(options.content));
      }
      patchServer = await startPatchServer(release.root, out);
      const served = patchServer;
      stack.push(() => stop(served.process));
    }
    const accountServer = await startAccountServer(
      work,
      out,
      options.accounts ?? [],
      options.accountPages ?? {},
    );
    stack.push(() => stop(accountServer.process));

    const server: ServerSettings = {
      manifestUrl: patchServer ? `${patchServer.baseUrl}/manifest.json` : "",
      contentUrl:
        patchServer && options.content !== undefined ? `${patchServer.baseUrl}/content.json` : "",
      siteUrl: `${accountServer.origin}/`,
      registerUrl: `${accountServer.origin}/register`,
      authUrl: accountServer.authUrl,
      allowHttpAuth: false,
      headers: [],
      routes: [],
    };
    const sandbox = await makeSandbox({
      server,
      manifestKey: release?.publicKey,
      caFile: accountServer.caFile,
      display: display.name,
      config: options.config,
      installTree: options.game === "installed" ? release?.tree : undefined,
      env: options.env,
    });
    stack.push(() => sandbox.remove());

    let driver: Started | undefined;
    let session: Session | undefined;
    const world: World = {
      display,
      sandbox,
      release,
      patchServer,
      accountServer,
      server,
      out,
      get session(): Session {
        if (session === undefined) throw new Error("the launcher has not been launched");
        return session;
      },
      launch: async () => {
        requireFile(bins.launcher, "tarvel-launcher");
        const port = await freePort();
        driver = await start(
          bins.webDriver,
          [`--port=${port}`, "--host=127.0.0.1"],
          path.join(out, "launcher.log"),
          {
            env: sandbox.env,
          },
        );
        const started = driver;
        stack.push(() => stop(started));
        const base = `http://127.0.0.1:${port}`;
        const ready = new Session(base, "", out);
        await ready.waitFor("the driver", async () => {
          const status = (await wire(base, "GET", "/status")) as { ready?: boolean };
          return status.ready === true;
        });
        const created = (await wire(base, "POST", "/session", {
          capabilities: {
            alwaysMatch: {
              "webkitgtk:browserOptions": { binary: sandbox.launcher, args: ["--automation"] },
            },
          },
        })) as { sessionId: string };
        session = new Session(base, created.sessionId, out);
        const live = session;
        stack.push(async () => {
          await live.end().catch(() => {});
        });
        await live.waitFor("the window to be shown", () =>
          live.execute<boolean>("return document.visibilityState === 'visible';"),
        );
        return live;
      },
      launcherLog: async () => readFile(path.join(out, "launcher.log"), "utf8").catch(() => ""),
      call: async <T extends JsonValue>(cmd: string, args: Record<string, JsonValue> = {}) => {
        const id = launcherId + Math.floor(Math.random() * 100_000);
        return world.session.executeAsync<Answer<T>>(
          `const [id, cmd, args, done] = arguments;
           const bridge = window.__tarvel;
           const settle = bridge.settle;
           bridge.settle = (n, ok, value) => {
             if (n !== id) return settle(n, ok, value);
             bridge.settle = settle;
             done(ok ? { ok: value } : { err: value });
           };
           window.webkit.messageHandlers.tarvel.postMessage({ id, cmd, args });`,
          id,
          cmd,
          args,
        );
      },
      stop: stopAll,
    };
    if (options.launch !== false) await world.launch();
    return world;
  } catch (error) {
    await stopAll();
    throw error;
  }
}
