// A player with two signed-in accounts starts both clients, then closes one and then the other.
import { chmod, mkdir, readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { bins, defaultTree, startWorld, type World } from "../harness";
import {
  ctrlClick,
  exists,
  playButton,
  rows,
  sel,
  statusText,
  texts,
  waitFor,
  waitForStatus,
  waitForToast,
} from "./player";

const CLIENTS = ["tidal/tidalclient.exe", "tidal/x64/tidalclient64.exe"];
const LOGINS = ["harbormaster", "lanternkeeper"];

describe("play with two signed-in accounts, then stop one and stop all", () => {
  let world: World;
  let reports = "";

  beforeAll(async () => {
    const client = await readFile(bins.fakeClient);
    const files = [
      ...defaultTree.filter((f) => !CLIENTS.includes(f.path)),
      ...CLIENTS.map((p) => ({ path: p, bytes: client })),
    ];
    world = await startWorld({
      scenario: "play-and-stop",
      game: "installed",
      release: { files },
      accounts: LOGINS.map((login) => ({ login, password: `pw-${login}` })),
      config: {
        ui: { lang: "en", renderer: "dx9", rendererRev: 1, afterLaunch: "none" },
        game: { multiDelayMs: 30 },
      },
      launch: false,
    });
    reports = path.join(world.out, "reports");
    await mkdir(reports, { recursive: true });
    world.sandbox.env.FAKE_CLIENT_REPORT = path.join(reports, "{pid}.json");
    for (const exe of CLIENTS) await chmod(path.join(world.sandbox.game, exe), 0o755);
    for (const login of LOGINS) {
      const account = {
        id: "",
        login,
        nick: "",
        class: "",
        note: "",
        profile: "",
        password: `pw-${login}`,
        captcha: null,
      };
      await world.sandbox.runLauncher(["call", "account_save", JSON.stringify({ account })]);
    }
    await world.launch();
  });

  afterAll(async () => {
    // Clients left behind by a failed step: end them by their own process ids.
    for (const name of await readdir(reports).catch(() => [])) {
      const pid = Number.parseInt(name, 10);
      if (Number.isInteger(pid) && pid > 0) {
        try {
          process.kill(pid, "SIGKILL");
        } catch {
          // already gone
        }
      }
    }
    await world?.stop();
  });

  it("picks both accounts with a Ctrl click", async () => {
    const s = world.session;
    await s.waitFor("two account rows", async () => (await rows(s)).length === 2 || false);
    const [first, second] = await rows(s);
    expect(first).toMatchObject({
      login: LOGINS[0],
      second: "No character chosen",
      selected: true,
    });
    expect(second).toMatchObject({ login: LOGINS[1], selected: false });
    await ctrlClick(s, `[data-account="${second?.id}"]`);
    await s.waitFor("both selected", async () => (await rows(s)).every((r) => r.selected) || false);
    expect(await texts(s, "[data-testid=accounts-foot]")).toEqual(["Selected: 2"]);
    expect(await playButton(s)).toEqual({ label: "Play · 2", action: "play", disabled: false });
    await waitForStatus(s, "The game is up to date");
    await s.screenshot("two-selected");
  });

  it("starts both clients and shows them playing", async () => {
    const s = world.session;
    await s.click(sel.play);
    await waitForToast(s, "Clients running: 2");
    await s.waitFor(
      "both rows playing",
      async () => (await rows(s)).every((r) => r.playing) || false,
      {
        timeoutMs: 30_000,
      },
    );
    expect((await rows(s)).map((r) => r.second)).toEqual(["in game", "in game"]);
    await waitForStatus(s, "In game — 2 windows");
    expect(await playButton(s)).toMatchObject({ disabled: true });
    expect(await exists(s, sel.stopAll)).toBe(true);
    await s.screenshot("playing");
  });

  it("closes one client picked from the list", async () => {
    const s = world.session;
    const [first] = await rows(s);
    await s.click(`[data-account="${first?.id}"] [data-testid=row-stop]`);
    await waitFor(s, "the pick list", "[data-testid=stop-pick-dialog]");
    const picks = await s.execute<{ on: boolean; name: string }[]>(
      `return [...document.querySelectorAll("[data-testid=stop-pick-item]")].map((p) => ({
         on: p.querySelector("input").checked, name: p.querySelector(".pick-name").textContent }));`,
    );
    expect(picks).toEqual([
      { on: true, name: LOGINS[0] },
      { on: false, name: LOGINS[1] },
    ]);
    expect(await texts(s, sel.confirm)).toEqual(["Close (1)"]);
    await s.screenshot("pick-list");
    await s.click(sel.confirm);
    await waitForToast(s, "Game windows closed");
    await s.waitFor("one client left", async () => {
      const now = await rows(s);
      return now.map((r) => r.playing).join() === "false,true" || false;
    });
    await waitForStatus(s, "In game — 1 window");
  });

  it("closes the last one after naming it", async () => {
    const s = world.session;
    await s.click(sel.stopAll);
    await waitFor(s, "the confirmation", "[data-testid=stop-one-dialog]");
    expect(await texts(s, "[data-testid=stop-one-dialog] .dialog-lead")).toEqual([
      `Close ${LOGINS[1]}'s client?`,
    ]);
    await s.screenshot("stop-one");
    await s.click(sel.confirm);
    await s.waitFor(
      "no client left",
      async () => (await rows(s)).every((r) => !r.playing) || false,
    );
    await waitFor(s, "the stop button to go", sel.stopAll, false);
    expect(await statusText(s)).toBe("The game is up to date");
    await s.screenshot("stopped");
  });
});
