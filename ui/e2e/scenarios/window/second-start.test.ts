// A second start of the launcher hands over to the first one, which brings its window forward;
// the second process ends at once without a window of its own.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { afterAll, expect, test } from "vitest";

import { startWorld, type World } from "../../harness";

const run = promisify(execFile);
let world: World | undefined;
afterAll(async () => world?.stop());

test("a second start brings the first window forward", async () => {
  world = await startWorld({ scenario: "second-start", release: false });
  const { session, sandbox } = world;
  const visible = () => session.execute<boolean>("return document.visibilityState === 'visible';");

  expect(await world.call("window_minimize")).toEqual({ ok: null });
  await session.waitFor("the window to be minimised", async () => !(await visible()));

  const second = await run(sandbox.launcher, [], { env: sandbox.env, timeout: 20_000 });
  expect(second.stdout).toBe("");

  await session.waitFor("the window to come back", visible);
  await session.waitFor("the window to have the focus", () =>
    session.execute<boolean>("return document.hasFocus();"),
  );
  await session.screenshot("brought-forward");
  // Still the same page, still answering.
  expect((await world.call<string>("connection_route")).err).toBeUndefined();
});
