// A player moves the installed game to another folder: a first move cancelled half-way leaves
// everything where it was; the second one goes through and, since the launcher sits inside the
// game folder, the launcher ends and comes back from the new place.
import { access, readFile, readdir, readlink } from "node:fs/promises";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { defaultTree, startWorld, type World } from "../../harness";
import { fill, textOf, waitFor, waitForText, shot } from "./steps";

const MiB = 1024 * 1024;
const sel = {
  dialog: "[data-testid=move-dialog]",
  go: "[data-testid=move-go]",
  progress: "[data-testid=move-progress]",
};

const exists = (file: string) =>
  access(file).then(
    () => true,
    () => false,
  );

// Launchers started from `exe`, found through /proc (the restarted one is not the driver's).
async function launchersAt(exe: string): Promise<number[]> {
  const pids: number[] = [];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const link = await readlink(`/proc/${entry}/exe`).catch(() => "");
    if (link === exe) pids.push(Number(entry));
  }
  return pids;
}

describe("moving the game", () => {
  let world: World;
  let target: string;
  beforeAll(async () => {
    world = await startWorld({
      scenario: "dialogs-move",
      game: "installed",
      config: { ui: { lang: "en" } },
      // Big enough, and slowed down per piece, for a cancel to land half-way.
      release: {
        files: [
          ...defaultTree,
          ...[1, 2, 3].map((n) => ({
            path: `tidal/data/big_${n}.pck`,
            bytes: Buffer.alloc(10 * MiB, n),
          })),
        ],
      },
      env: { TARVEL_DEV_MOVE_PIECE_PAUSE_MS: "60" },
    });
    target = path.join(world.sandbox.root, "Moved Game");
  });
  afterAll(async () => {
    for (const pid of await launchersAt(path.join(target, "launcher/tarvel-launcher"))) {
      process.kill(pid, "SIGTERM");
    }
    await world?.stop();
  });

  it("opens from the settings and says the launcher will restart", async () => {
    const s = world.session;
    await waitFor(s, "[data-testid=main-screen]");
    await s.click("[data-testid=settings-button]");
    await s.click("[data-testid=settings-tab-about]");
    await s.click("[data-testid=about-move]");
    await waitFor(s, sel.dialog);
    expect(await textOf(s, "[data-testid=move-from]")).toBe(world.sandbox.game);
    await waitFor(s, "[data-testid=move-restart-note]");
    await fill(s, "[data-testid=folder-input]", target);
    await s.waitFor("the move button", () =>
      s.execute<boolean>("return !document.querySelector(arguments[0]).disabled || null;", sel.go),
    );
    await shot(s, "move");
  });

  it("a move cancelled half-way leaves the game where it was", async () => {
    const s = world.session;
    await s.click(sel.go);
    await waitFor(s, sel.progress);
    await waitForText(s, "[data-testid=move-phase]", "Copying files…");
    await s.waitFor("some progress", async () => {
      const percent = Number((await textOf(s, "[data-testid=move-percent]")).replace("%", ""));
      return percent > 10 || false;
    });
    await shot(s, "copying");
    await s.click("[data-testid=move-cancel]");
    await waitFor(s, sel.progress, false);
    expect(await textOf(s, "[data-testid=move-error]")).toBe("Cancelled");
    expect(await exists(target)).toBe(false);
    expect(await exists(path.join(world.sandbox.game, "tidal/data/big_3.pck"))).toBe(true);
    const config = JSON.parse(
      await readFile(path.join(world.sandbox.dataDir, "data/config.json"), "utf8"),
    ) as { game: { dir: string } };
    expect(config.game.dir).not.toBe(target);
    await shot(s, "cancelled");
  });

  it("the second move goes through and the launcher comes back from the new place", async () => {
    const s = world.session;
    await s.click(sel.go);
    const newExe = path.join(target, "launcher/tarvel-launcher");
    await s.waitFor(
      "the old folder to be gone and the launcher to run from the new one",
      async () =>
        (!(await exists(world.sandbox.game)) && (await launchersAt(newExe)).length > 0) || false,
      { timeoutMs: 90_000, intervalMs: 500 },
    );
    expect(await exists(path.join(target, "tidal/data/big_3.pck"))).toBe(true);
    const config = JSON.parse(
      await readFile(path.join(target, "launcher/data/config.json"), "utf8"),
    ) as { game: { dir: string } };
    expect(config.game.dir).toBe(target);
  });
});
