// The release offers a new launcher. Its download fails; a retry asks again (and fails for
// another reason); the player skips the update and is back on the main screen.
import { execFile } from "node:child_process";
import { mkdir, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { bins, startWorld, type World } from "../../harness";
import { textOf, waitFor, waitForText, shot } from "./steps";

const run = promisify(execFile);

describe("the self-update screen", () => {
  let world: World;
  let build: string;
  beforeAll(async () => {
    world = await startWorld({
      scenario: "dialogs-self-update",
      game: "installed",
      config: { ui: { lang: "en" } },
      launch: false,
    });
    // The same release again, now offering launcher 1.3.0 at an address with nothing there yet.
    const release = world.release;
    if (!world.patchServer || !release) throw new Error("no patch server");
    const work = path.join(world.out, "work");
    const extras = path.join(work, "extras.json");
    build = path.join(release.root, "offer/launcher-1.3.0");
    await writeFile(
      extras,
      JSON.stringify({
        launcher: {
          version: "1.3.0",
          url: `${world.patchServer.baseUrl}/offer/launcher-1.3.0`,
          notes: "Faster checks",
          sha256: "ab".repeat(32),
          size: 4096,
          required: false,
        },
      }),
    );
    await rm(release.root, { recursive: true, force: true });
    await run(bins.publish, [
      "build",
      release.tree,
      release.root,
      "--key",
      path.join(work, "release.key"),
      "--version",
      release.version,
      "--generated",
      "2026-01-01T00:00:00Z",
      "--extras",
      extras,
    ]);
    await world.launch();
  });
  afterAll(() => world?.stop());

  it("shows the new version and the failed download", async () => {
    const s = world.session;
    await waitFor(s, "[data-testid=self-update]");
    expect(await textOf(s, "[data-testid=self-update] .card-kicker")).toBe("Version 1.3.0");
    await waitForText(
      s,
      "[data-testid=self-update-error]",
      "The server is temporarily unavailable (code 404)",
    );
    await shot(s, "failed");
  });

  it("a retry downloads again; a damaged file says so", async () => {
    const s = world.session;
    await mkdir(path.dirname(build), { recursive: true });
    await writeFile(build, Buffer.alloc(4096, 1));
    await s.click("[data-testid=self-update-retry]");
    await waitForText(
      s,
      "[data-testid=self-update-error]",
      "The downloaded launcher is damaged — try again",
    );
    await shot(s, "retry-failed");
  });

  it("skip hides the screen and the launcher carries on", async () => {
    const s = world.session;
    await s.click("[data-testid=self-update-skip]");
    await waitFor(s, "[data-testid=self-update]", false);
    expect(await textOf(s, "[data-testid=play-button]")).not.toBe("");
    await shot(s, "skipped");
  });
});
