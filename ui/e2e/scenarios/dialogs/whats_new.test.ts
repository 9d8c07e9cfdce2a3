// After the launcher updated itself, its first start shows what changed, once.
import { access, mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startWorld, type World } from "../../harness";
import { pressEscape, textOf, texts, waitFor, shot } from "./steps";

describe("what's new", () => {
  let world: World;
  let notes: string;
  beforeAll(async () => {
    world = await startWorld({
      scenario: "dialogs-whats-new",
      config: { ui: { lang: "en" } },
      launch: false,
    });
    notes = path.join(world.sandbox.dataDir, "data/whatsnew.json");
    await mkdir(path.dirname(notes), { recursive: true });
    await writeFile(
      notes,
      JSON.stringify({
        version: "1.2.17",
        notes: "Checks of large game folders are faster.\n\nThe move shows the time left.",
      }),
    );
    await world.launch();
  });
  afterAll(() => world?.stop());

  it("shows the version and its notes", async () => {
    const s = world.session;
    await waitFor(s, "[data-testid=whats-new]");
    expect(await textOf(s, "[data-testid=whats-new] .dialog-kicker")).toBe("Version 1.2.17");
    expect(await texts(s, "[data-testid=whats-new-notes] p")).toEqual([
      "Checks of large game folders are faster.",
      "The move shows the time left.",
    ]);
    await shot(s, "card");
    await pressEscape(s);
    await waitFor(s, "[data-testid=whats-new]", false);
    await expect(access(notes)).rejects.toThrow();
  });

  it("the next start shows it no more", async () => {
    await world.session.end();
    const s = await world.launch();
    await waitFor(s, "[data-testid=main-screen]");
    expect(await texts(s, "[data-testid=whats-new]")).toEqual([]);
    await shot(s, "next-start");
  });
});
