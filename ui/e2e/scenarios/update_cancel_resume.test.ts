// A player finds an update, starts it, cancels it half-way and later resumes it.
import { randomBytes } from "node:crypto";
import { readdir, rm, stat } from "node:fs/promises";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { defaultTree, startWorld, type World } from "../harness";
import { exists, playButton, sel, texts, waitFor, waitForStatus, waitForToast } from "./player";

const BIG = "tidal/data/ocean.pck";
const BIG_SIZE = 3 * 1024 * 1024;

// Files below `dir` whose names end with `suffix`.
async function filesEnding(dir: string, suffix: string): Promise<string[]> {
  const entries = await readdir(dir, { recursive: true });
  return entries.filter((name) => name.endsWith(suffix));
}

describe("an update found, run, cancelled and resumed", () => {
  let world: World;
  beforeAll(async () => {
    world = await startWorld({
      scenario: "update-cancel-resume",
      game: "installed",
      release: {
        version: "1.1.0",
        files: [...defaultTree, { path: BIG, bytes: randomBytes(BIG_SIZE) }],
      },
      // A slow line (KB/s), so that the run lasts long enough to be cancelled.
      config: { ui: { lang: "en" }, update: { speedLimit: 600 } },
      launch: false,
    });
    // The installed game lacks the release's new file.
    await rm(path.join(world.sandbox.game, BIG));
    await world.launch();
  });
  afterAll(() => world?.stop());

  it("shows the update that the quick check found", async () => {
    const s = world.session;
    await waitForStatus(s, "Update: 1 file · 3.0 MB");
    expect(await playButton(s)).toEqual({ label: "Update", action: "update", disabled: false });
    await s.screenshot("update-found");
  });

  it("downloads, offers to cancel and stops when asked, keeping what it has", async () => {
    const s = world.session;
    await s.click(sel.play);
    await waitForStatus(s, /^Downloading tidal\/data\/ocean\.pck$/);
    expect(await playButton(s)).toMatchObject({ label: "Updating…", disabled: true });
    await waitFor(s, "the cancel button", sel.cancel);
    expect((await texts(s, sel.leftLabel))[0]).toMatch(/^Download\d+ %$/);
    await s.screenshot("downloading");
    await s.click(sel.cancel);
    await waitForStatus(s, "Update cancelled");
    expect(await exists(s, sel.cancel)).toBe(false);
    expect(await texts(s, `${sel.toast}[data-kind=error]`)).toEqual([]);
    const parts = await filesEnding(world.sandbox.game, ".ghdl");
    expect(parts.length).toBe(1);
    const part = await stat(path.join(world.sandbox.game, parts[0] ?? ""));
    expect(part.size).toBeGreaterThan(0);
    expect(part.size).toBeLessThan(BIG_SIZE);
    await s.screenshot("cancelled");
  });

  it("resumes and finishes", async () => {
    const s = world.session;
    expect(await playButton(s)).toEqual({ label: "Update", action: "update", disabled: false });
    await s.click(sel.play);
    await waitForToast(s, "Update complete · 1 file");
    await waitForStatus(s, "The game is up to date");
    expect((await stat(path.join(world.sandbox.game, BIG))).size).toBe(BIG_SIZE);
    expect(await filesEnding(world.sandbox.game, ".ghdl")).toEqual([]);
    expect(await playButton(s)).toMatchObject({ label: "Play" });
    await s.screenshot("done");
  });
});
