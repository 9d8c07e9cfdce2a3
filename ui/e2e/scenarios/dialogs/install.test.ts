// A player without the game installs it into a folder of their choice and reads the report.
import { access } from "node:fs/promises";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startWorld, type World } from "../../harness";
import { fill, textOf, texts, waitFor, waitForText, shot } from "./steps";

const sel = {
  dialog: "[data-testid=install-dialog]",
  go: "[data-testid=install-go]",
  notes: "[data-testid=folder-note]",
};

const enabled = (world: World, css: string) =>
  world.session.execute<boolean>("return !document.querySelector(arguments[0]).disabled;", css);

describe("install", () => {
  let world: World;
  beforeAll(async () => {
    world = await startWorld({ scenario: "dialogs-install", config: { ui: { lang: "en" } } });
  });
  afterAll(() => world?.stop());

  it("a folder that cannot be written is refused with the reason", async () => {
    const s = world.session;
    await waitForText(s, "[data-testid=status-text]", "Game not installed");
    await s.click("[data-testid=play-button]");
    await waitFor(s, sel.dialog);
    await fill(s, "[data-testid=folder-input]", "/proc/tarvel/game");
    await waitForText(s, sel.notes, "This folder is not writable — choose another one.");
    expect(await enabled(world, sel.go)).toBe(false);
    await shot(s, "read-only");
  });

  it("installs into a fresh folder and reports where", async () => {
    const s = world.session;
    const dir = path.join(world.sandbox.root, "Games", "Grey Harbor");
    await fill(s, "[data-testid=folder-input]", dir);
    await s.waitFor("the install button", async () => (await enabled(world, sel.go)) || false);
    expect(await texts(s, sel.notes)).toEqual([]);
    expect(await textOf(s, "[data-testid=install-text]")).toMatch(
      /^The launcher will download the client: 3 files, /,
    );
    await s.click("[data-testid=install-start-menu]");
    await shot(s, "install");
    await s.click(sel.go);
    await waitFor(s, sel.dialog, false);
    await waitFor(s, "[data-testid=install-report]");
    expect(await textOf(s, "[data-testid=report-dir]")).toBe(dir);
    expect(await textOf(s, "[data-testid=report-text]")).toBe(
      "The game is installed. There is a «Tarvel GH 1.4.2» shortcut on the desktop, and the launcher itself now sits in the game folder.",
    );
    await shot(s, "report");
    await access(path.join(dir, "tidal/tidalclient.exe"));
    await access(path.join(dir, "launcher/tarvel-launcher"));
    await s.click("[data-testid=report-play]");
    await waitFor(s, "[data-testid=install-report]", false);
    await waitForText(s, "[data-testid=status-text]", "The game is up to date");
    await shot(s, "installed");
  });
});
