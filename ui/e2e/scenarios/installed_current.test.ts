// A player whose game is installed and current opens the launcher with the content feed online.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startWorld, type World } from "../harness";
import { exists, playButton, sel, texts, waitFor, waitForStatus } from "./player";

const content = {
  slides: [
    {
      title: { ru: "Туман над гаванью\nНовый сезон", en: "Mist over the harbour\nA new season" },
      text: { en: "The lighthouse burns again: a new chapter and a leviathan hunt every night." },
      badge: { en: "Event · x2 experience · until 30.06" },
      url: "https://example.invalid/news",
    },
  ],
  tiles: [
    { title: { en: "Shop" }, icon: "coins", tone: "gold", url: "https://example.invalid/shop" },
    { title: { en: "Vote" }, icon: "star", url: "https://example.invalid/vote" },
    { title: { en: "Promo" }, icon: "ticket", url: "https://example.invalid/promo" },
    { title: { en: "Friends" }, icon: "link", url: "https://example.invalid/friends" },
    { title: { en: "Fifth" }, icon: "link", url: "https://example.invalid/fifth" },
  ],
  status: { online: true, players: 1284 },
  notice: { ru: "Плановые работы в четверг", en: "Maintenance on Thursday, 06:00–08:00" },
  links: [
    { label: { en: "News" }, url: "https://example.invalid/news" },
    { label: { en: "Guides" }, url: "https://example.invalid/guides" },
  ],
};

describe("an installed game that is current", () => {
  let world: World;
  beforeAll(async () => {
    world = await startWorld({
      scenario: "installed-current",
      game: "installed",
      content,
      config: { ui: { lang: "en" } },
    });
  });
  afterAll(() => world?.stop());

  it("says the game is up to date after the quick check", async () => {
    const s = world.session;
    await waitForStatus(s, "The game is up to date");
    const bar = await s.execute<{ look: string; now: string }>(
      `const b = document.querySelector(arguments[0]);
       return { look: b.dataset.look, now: b.getAttribute("aria-valuenow") };`,
      sel.bar,
    );
    expect(bar).toEqual({ look: "calm", now: "100" });
    expect(await texts(s, sel.leftLabel)).toEqual(["Client1.0.064-bit"]);
    expect(await exists(s, sel.verify)).toBe(true);
    // No account yet: the button leads to adding one.
    expect(await playButton(s)).toEqual({ label: "Play", action: "addAccount", disabled: false });
  });

  it("shows the content feed: news, notice, status, links and four tiles", async () => {
    const s = world.session;
    await waitFor(s, "the hero's title", "[data-testid=hero-title]");
    expect(await texts(s, ".hero-line")).toEqual(["Mist over the harbour", "A new season"]);
    expect(await texts(s, "[data-testid=hero-kicker] b")).toEqual(["x2"]);
    expect(await texts(s, "[data-testid=notice]")).toEqual([
      "Maintenance on Thursday, 06:00–08:00",
    ]);
    expect(await texts(s, "[data-testid=server-status] .server-count")).toEqual(["1,284"]);
    expect(await texts(s, "[data-testid=nav-links] > .nav-link")).toEqual(["News", "Guides"]);
    expect(await texts(s, "[data-testid=tiles] .tile-glyph")).toEqual(["金", "票", "符", "友"]);
    const glyphFont = await s.execute<boolean>(
      `return document.fonts.check("28px 'Ma Shan Zheng'", "金票符友");`,
    );
    expect(glyphFont).toBe(true);
    await s.screenshot("main");
  });
});
