// A start whose bootstrap fails still shows the window, with the error as its one line.
import { afterAll, expect, test } from "vitest";

import { startWorld, type World } from "../../harness";

let world: World | undefined;
afterAll(async () => world?.stop());

test("a failed bootstrap shows the window with its error line", async () => {
  const error = "the launcher's data could not be read (test fault)";
  world = await startWorld({
    scenario: "bootstrap-failure",
    env: { TARVEL_DEV_FAIL_COMMAND: `bootstrap|${error}` },
  });
  const { session } = world;
  // startWorld returns once the page asked to be shown: the window is on screen.
  const text = await session.waitFor("the error line", async () => {
    const body = await session.execute<string>("return document.body.innerText;");
    return body.includes(error) ? body : false;
  });
  expect(text).toContain(error);
  await session.screenshot("error-line");
});
