// The content feed cannot be reached: the launcher still works with its own picture and links.
import { rm } from "node:fs/promises";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startWorld, type World } from "../harness";
import { exists, sel, texts, waitForStatus } from "./player";

describe("content feed offline", () => {
  let world: World;
  beforeAll(async () => {
    world = await startWorld({
      scenario: "content-offline",
      game: "installed",
      content: { slides: [{ title: "never shown" }], status: { online: true, players: 5 } },
      config: { ui: { lang: "ru" } },
      launch: false,
    });
    // The feed's address is set, but nothing answers there.
    if (world.release) await rm(path.join(world.release.root, "content.json"));
    await world.launch();
  });
  afterAll(() => world?.stop());

  it("shows the built-in picture, the configured links and no error", async () => {
    const s = world.session;
    await waitForStatus(s, "Игра обновлена");
    const picture = await s.execute<string>(
      `return document.querySelector("[data-testid=hero] img").getAttribute("src");`,
    );
    expect(picture).toMatch(/harbor/);
    expect(await exists(s, ".hero-text")).toBe(false);
    expect(await exists(s, "[data-testid=server-status]")).toBe(false);
    expect(await exists(s, "[data-testid=notice]")).toBe(false);
    expect(await exists(s, "[data-testid=tiles]")).toBe(false);
    expect(await texts(s, "[data-testid=nav-links] > .nav-link")).toEqual([
      "Сайт",
      "Форум",
      "Энциклопедия",
      "Поддержка",
      "Правила",
    ]);
    expect(await texts(s, sel.toast)).toEqual([]);
    await s.screenshot("main");
  });
});
