// A player starts the launcher for the first time, with no game on the computer.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startWorld, type World } from "../harness";
import { exists, playButton, sel, statusText, texts, waitFor, waitForStatus } from "./player";

describe("first start with no game", () => {
  let world: World;
  beforeAll(async () => {
    world = await startWorld({ scenario: "first-start", config: { ui: { lang: "en" } } });
  });
  afterAll(() => world?.stop());

  it("offers to install the game and to add an account", async () => {
    const s = world.session;
    await waitForStatus(s, "Game not installed");
    expect(await playButton(s)).toEqual({ label: "Install", action: "install", disabled: false });
    expect(await texts(s, sel.leftLabel)).toEqual(["Client—"]);
    expect(await exists(s, sel.verify)).toBe(false);
    expect(await texts(s, "[data-testid=accounts-empty] h2")).toEqual(["No accounts yet"]);
    // Without a content feed the hero shows the built-in picture and no text.
    expect(await exists(s, ".hero-text")).toBe(false);
    expect(await texts(s, "[data-testid=nav-links] > .nav-link")).toEqual([
      "Website",
      "Forum",
      "Encyclopedia",
      "Support",
      "Rules",
    ]);
    await s.screenshot("main");
  });

  it("switches to Russian and remembers the choice", async () => {
    const s = world.session;
    await s.click("[data-testid=language-button]");
    await waitFor(s, "the language menu", "[data-testid=language-menu]");
    await s.screenshot("language-menu");
    await s.click("[data-testid=language-menu] [role=menuitem]:first-child");
    await waitForStatus(s, "Игра не установлена");
    expect((await playButton(s)).label).toBe("Установить");
    const saved = JSON.parse(
      await readFile(path.join(world.sandbox.dataDir, "data/config.json"), "utf8"),
    ) as { ui: { lang: string } };
    expect(saved.ui.lang).toBe("ru");
    expect(await statusText(s)).toBe("Игра не установлена");
    await s.screenshot("russian");
  });
});
