// Where the harness finds the programs it runs and puts what it saves. The ctest step that runs
// the scenarios sets the TARVEL_*_BIN variables; a developer's run falls back to target/dev.
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../../..");

function binary(variable: string, name: string): string {
  const given = process.env[variable];
  return given !== undefined && given !== "" ? given : path.join(repoRoot, "target/dev", name);
}

export const bins = {
  launcher: binary("TARVEL_LAUNCHER_BIN", "tarvel-launcher"),
  publish: binary("TARVEL_PUBLISH_BIN", "tarvel-publish"),
  fixtureServer: binary("TARVEL_FIXTURE_SERVER_BIN", "tarvel-fixture-server"),
  fakeClient: binary("TARVEL_FAKE_CLIENT_BIN", "tests/fake_client/fake_client"),
  webDriver: process.env.TARVEL_WEBDRIVER_BIN ?? "WebKitWebDriver",
  xvfb: process.env.TARVEL_XVFB_BIN ?? "Xvfb",
  windowManager: process.env.TARVEL_WM_BIN ?? "openbox",
};

// target/e2e/<scenario>/: screenshots and the logs of the scenario's processes.
export function outputDir(scenario: string): string {
  const base = process.env.TARVEL_E2E_OUT ?? path.join(repoRoot, "target/e2e");
  return path.join(base, scenario);
}

// Fails at once, with the variable to set, when a program is missing: nothing is skipped quietly.
export function requireFile(file: string, what: string): void {
  if (path.isAbsolute(file) && !existsSync(file)) {
    throw new Error(`${what} not found at ${file} (build it, or set the variable that names it)`);
  }
}
