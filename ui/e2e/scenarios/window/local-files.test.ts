// The local-file scheme shows the player's pictures from the allowed places (a skin folder
// beside the launcher) and refuses everything else with a 403, without reading it.
import { mkdir, symlink, writeFile } from "node:fs/promises";
import path from "node:path";
import { afterAll, expect, test } from "vitest";

import { startWorld, type World } from "../../harness";

// A 1x1 PNG.
const png = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);

let world: World | undefined;
afterAll(async () => world?.stop());

// The page's form of a local path: each segment percent-encoded, "/" kept.
function localUrl(file: string): string {
  return `tarvel-file://local${file.split("/").map(encodeURIComponent).join("/")}`;
}

test("the file scheme serves the skin folder and refuses paths outside its patterns", async () => {
  world = await startWorld({ scenario: "local-files", release: false });
  const { session, sandbox } = world;
  const logo = path.join(sandbox.dataDir, "skin", "logo #1.png");
  await mkdir(path.dirname(logo), { recursive: true });
  await writeFile(logo, png);
  const outside = path.join(sandbox.home, "private.png");
  await writeFile(outside, png);
  // A picture name on a file that is not one: refused by its real type.
  const disguised = path.join(sandbox.dataDir, "skin", "accounts.png");
  await symlink(path.join(sandbox.dataDir, "data", "accounts.json"), disguised);

  const probe = (url: string) =>
    session.executeAsync<{ loaded: boolean; width: number }>(
      `const [url, done] = arguments;
       const img = new Image();
       img.onload = () => done({ loaded: true, width: img.naturalWidth });
       img.onerror = () => done({ loaded: false, width: 0 });
       img.src = url;`,
      url,
    );
  expect(await probe(localUrl(logo))).toEqual({ loaded: true, width: 1 });
  expect(await probe(localUrl(outside))).toEqual({ loaded: false, width: 0 });
  // Escapes by "..", and files of the wrong type inside an allowed place, are refused too.
  const escape = `${localUrl(path.join(sandbox.dataDir, "skin"))}/..%2F..%2F..%2Fhome%2Fprivate.png`;
  expect(await probe(escape)).toEqual({ loaded: false, width: 0 });
  expect(await probe(localUrl(disguised))).toEqual({ loaded: false, width: 0 });
  await session.screenshot("main");
});
