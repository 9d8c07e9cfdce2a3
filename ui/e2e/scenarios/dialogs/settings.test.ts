// A player changes the launcher's settings and the game's graphics, sees them read back from the
// game's settings file, and then resets the launcher's settings.
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startWorld, type World } from "../../harness";
import { fill, slide, textOf, waitFor, waitForToast, shot } from "./steps";

const INI = "tidal/userdata/systemsettings.ini";
const sel = {
  dialog: "[data-testid=settings-dialog]",
  save: "[data-testid=settings-save]",
  preset: "[data-testid=settings-preset] input",
  gamma: "[data-testid=settings-gamma] input",
};

describe("settings", () => {
  let world: World;
  const config = async () =>
    JSON.parse(await readFile(path.join(world.sandbox.dataDir, "data/config.json"), "utf8")) as {
      ui: { afterLaunch: string; lang: string };
      update: { speedLimit: number };
    };
  const ini = () => readFile(path.join(world.sandbox.game, INI), "utf8");
  const pip = (field: string) =>
    world.session.execute<string>(
      `return document.querySelector(arguments[0]).dataset.value;`,
      `[data-testid=settings-pip-${field}]`,
    );

  beforeAll(async () => {
    world = await startWorld({
      scenario: "dialogs-settings",
      game: "installed",
      config: { ui: { lang: "en" } },
      launch: false,
    });
    const file = path.join(world.sandbox.game, INI);
    await mkdir(path.dirname(file), { recursive: true });
    await writeFile(
      file,
      "; written by the game\r\n[Video]\r\nRenderWid = 1920\r\nRenderHei = 1080\r\nLevel = 3\r\n" +
        "TexDetail = 0\r\nGamma = 51\r\n[Audio]\r\nSoundVol = 40\r\nMusicVol = 20\r\n",
    );
    await world.launch();
  });
  afterAll(() => world?.stop());

  it("saves the general settings into the configuration", async () => {
    const s = world.session;
    await waitFor(s, "[data-testid=main-screen]");
    await s.click("[data-testid=settings-button]");
    await waitFor(s, sel.dialog);
    // The button keeps the focus under the dialog it opened: its tip must not appear over the
    // dialog once the tip's delay has passed.
    const tipShown = await s.executeAsync<boolean>(
      `const done = arguments[arguments.length - 1];
       setTimeout(() => done(document.querySelector("[role=tooltip]") !== null), 700);`,
    );
    expect(tipShown).toBe(false);
    await s.execute<null>(
      `const e = document.querySelector("[data-testid=settings-after-launch]");
       e.value = "close";
       e.dispatchEvent(new Event("change", { bubbles: true }));
       return null;`,
    );
    await fill(s, "[data-testid=settings-speed]", "-40");
    await s.click("[data-testid=settings-remember]");
    await shot(s, "general");
    await fill(s, "[data-testid=settings-speed]", "512");
  });

  it("the graphics pane reads the game's file; a preset sets every level at once", async () => {
    const s = world.session;
    await s.click("[data-testid=settings-tab-video]");
    await waitFor(s, "[data-testid=video-ready]");
    expect(await textOf(s, "[data-testid=settings-preset] .slider-value")).toBe("High");
    expect(await pip("texDetail")).toBe("2");
    await slide(s, sel.preset, 0);
    expect(await textOf(s, "[data-testid=settings-preset] .slider-value")).toBe("Off");
    // The finest textures are the highest pip: preset 0 shows the lowest.
    expect(await pip("texDetail")).toBe("0");
    await slide(s, sel.gamma, 70);
    await shot(s, "graphics");
    await s.click("[data-testid=settings-tab-about]");
    await waitFor(s, "[data-testid=about-route]");
    await shot(s, "about");
  });

  it("save writes the configuration, then the game's file, and closes", async () => {
    const s = world.session;
    await s.click(sel.save);
    await waitForToast(s, "Saved");
    await waitFor(s, sel.dialog, false);
    const saved = await config();
    expect(saved.ui.afterLaunch).toBe("close");
    expect(saved.update.speedLimit).toBe(512);
    const text = await ini();
    expect(text).toContain("; written by the game\r\n");
    expect(text).toMatch(/Level = 0\r\n/);
    expect(text).toMatch(/TexDetail = 2\r\n/);
    expect(text).toMatch(/Gamma = 70\r\n/);
    expect(text).toMatch(/SimpleTerrain = 1\r\n/);
  });

  it("opened again, the graphics are read back from the file", async () => {
    const s = world.session;
    await s.click("[data-testid=settings-button]");
    await s.click("[data-testid=settings-tab-video]");
    await waitFor(s, "[data-testid=video-ready]");
    expect(await textOf(s, "[data-testid=settings-preset] .slider-value")).toBe("Off");
    expect(await textOf(s, "[data-testid=settings-gamma] .slider-value")).toBe("70");
    expect(await pip("texDetail")).toBe("0");
    await shot(s, "graphics-read-back");
  });

  it("reset asks first, then brings back the defaults", async () => {
    const s = world.session;
    await s.click("[data-testid=settings-reset]");
    await waitFor(s, "[data-testid=reset-dialog]");
    await shot(s, "reset-confirm");
    await s.click("[data-testid=reset-dialog] [data-testid=dialog-confirm]");
    // The default language is Russian: the page says so at once.
    await waitForToast(s, "Сохранено");
    await waitFor(s, sel.dialog, false);
    const saved = await config();
    expect([saved.ui.afterLaunch, saved.update.speedLimit, saved.ui.lang]).toEqual([
      "minimize",
      0,
      "ru",
    ]);
    await shot(s, "after-reset");
  });

  it("reads as well in Russian", async () => {
    const s = world.session;
    await s.click("[data-testid=settings-button]");
    await waitFor(s, sel.dialog);
    await shot(s, "general-ru");
    await s.click("[data-testid=settings-tab-video]");
    await waitFor(s, "[data-testid=video-ready]");
    expect(await textOf(s, "[data-testid=settings-preset] .slider-value")).toBe("Выключено");
    await shot(s, "graphics-ru");
    await s.click("[data-testid=settings-tab-about]");
    await shot(s, "about-ru");
    await s.click(`${sel.dialog} [data-testid=dialog-close]`);
    await waitFor(s, sel.dialog, false);
    await s.click("[data-testid=add-account]");
    await waitFor(s, "[data-testid=account-editor]");
    await s.click("[data-testid=sign-in-submit]");
    await shot(s, "sign-in-ru");
  });
});
