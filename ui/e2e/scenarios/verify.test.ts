// A player asks for a full check after a crash: the confirmation first, then the repair.
import { readFile, stat, utimes, writeFile } from "node:fs/promises";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startWorld, type World } from "../harness";
import { exists, pressKey, sel, texts, waitFor, waitForStatus, waitForToast } from "./player";

const FILE = "tidal/config/settings.cfg";

describe("verify after its confirmation", () => {
  let world: World;
  beforeAll(async () => {
    world = await startWorld({
      scenario: "verify",
      game: "installed",
      config: { ui: { lang: "en" } },
    });
    await waitForStatus(world.session, "The game is up to date");
  });
  afterAll(() => world?.stop());

  it("asks first; Escape and Cancel change nothing", async () => {
    const s = world.session;
    await s.click(sel.verify);
    await waitFor(s, "the verify dialog", "[data-testid=verify-dialog]");
    expect(await texts(s, "[data-testid=verify-dialog] .dialog-title")).toEqual([
      "Full file check",
    ]);
    expect(await texts(s, "[data-testid=verify-dialog] .dialog-kicker")).toEqual(["Client 1.0.0"]);
    await s.screenshot("confirmation");
    await pressKey(s, "Escape");
    await waitFor(s, "the dialog to close", sel.dialog, false);
    await s.click(sel.verify);
    await s.click("[data-testid=dialog-cancel]");
    await waitFor(s, "the dialog to close", sel.dialog, false);
    expect(await waitForStatus(s, "The game is up to date")).toBeTruthy();
  });

  it("restores a damaged file that a quick look cannot see", async () => {
    const s = world.session;
    // Same size and time stamp: only hashing finds the change.
    const file = path.join(world.sandbox.game, FILE);
    const good = await readFile(file);
    const before = await stat(file);
    await writeFile(file, Buffer.alloc(good.length, 0x21));
    await utimes(file, before.atime, before.mtime);

    await s.click(sel.verify);
    await waitFor(s, "the verify dialog", "[data-testid=verify-dialog]");
    await s.click(sel.confirm);
    // The dialog closes before the check starts.
    expect(await exists(s, sel.dialog)).toBe(false);
    await waitForToast(s, "Update complete · 1 file");
    await waitForStatus(s, "The game is up to date");
    expect((await readFile(file)).equals(good)).toBe(true);
    await s.screenshot("repaired");
  });
});
