// The account site may be framed by the page (its captcha), but its frame cannot call commands:
// only the page's main frame reaches the bridge. A message from the frame is dropped with a line
// on standard error and has no effect.
import { afterAll, expect, test } from "vitest";

import { startWorld, type World } from "../../harness";

// The account site's page: it tries the bridge like the page would, with and without a token of
// its own making, then tells the page it has done so.
const probe = `<!doctype html><html><body><script>
  const handlers = window.webkit && window.webkit.messageHandlers;
  const attempts = [
    { id: 1, cmd: "window_close", args: {} },
    { token: "guess", message: { id: 2, cmd: "window_close", args: {} } },
  ];
  let posted = 0;
  for (const message of attempts) {
    try { handlers.tarvel.postMessage(message); posted++; } catch (e) {}
  }
  try { handlers.tarvelWindow.postMessage({ op: "drag" }); } catch (e) {}
  parent.postMessage({ type: "probe-done", posted, hasHandlers: !!handlers }, "*");
</script></body></html>`;

let world: World | undefined;
afterAll(async () => world?.stop());

test("the bridge refuses a call from the account site's frame", async () => {
  world = await startWorld({
    scenario: "bridge-frames",
    release: false,
    accountPages: { "/launcher-captcha": probe },
  });
  const { session } = world;
  const live = world;
  const report = await session.executeAsync<{ posted: number; hasHandlers: boolean }>(
    `const [src, done] = arguments;
     window.addEventListener("message", (event) => {
       if (event.data && event.data.type === "probe-done") done(event.data);
     });
     const frame = document.createElement("iframe");
     frame.src = src;
     frame.style.cssText = "position:absolute;left:-10000px;width:304px;height:78px";
     document.body.appendChild(frame);`,
    `${world.accountServer.origin}/launcher-captcha`,
  );
  // The frame did reach the handlers and post to them...
  expect(report).toMatchObject({ posted: 2, hasHandlers: true });
  // ...and both calls were dropped before any command ran.
  await session.waitFor("both refusals on standard error", async () => {
    const log = await live.launcherLog();
    const refused = log.match(/bridge message dropped: call from outside the page's main frame/g);
    return (refused?.length ?? 0) >= 2;
  });
  // The window is still open and the page's own calls still work.
  expect(await session.execute<string>("return document.visibilityState;")).toBe("visible");
  expect(await world.call("window_minimize")).toEqual({ ok: null });
});
