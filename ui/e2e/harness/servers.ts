// The servers of a world: a release published with tarvel-publish and served by the fixture
// patch server (plain HTTP on loopback), and the fixture account server (TLS with a test CA that
// the launcher trusts through TARVEL_DEV_CA_FILE).
import { execFile } from "node:child_process";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";

import { bins, requireFile } from "./paths";
import { start, type Started } from "./processes";

const run = promisify(execFile);

// A file of the published game tree: its path below the game folder and its bytes.
export interface TreeFile {
  path: string;
  bytes: string | Buffer;
}

export interface ReleaseOptions {
  version?: string; // "1.0.0"
  files?: TreeFile[]; // default: a small client tree
  required?: boolean;
  notes?: string;
}

export interface Release {
  version: string;
  tree: string; // the published tree (copy it into a game folder to "install" it)
  root: string; // the server folder
  publicKey: string; // Base64, for TARVEL_DEV_MANIFEST_KEY
}

export const defaultTree: TreeFile[] = [
  { path: "tidal/tidalclient.exe", bytes: Buffer.alloc(64 * 1024, 7) },
  { path: "tidal/data/world.pck", bytes: Buffer.alloc(256 * 1024, 3) },
  { path: "tidal/config/settings.cfg", bytes: "quality=high\n" },
];

export async function publishRelease(dir: string, options: ReleaseOptions = {}): Promise<Release> {
  requireFile(bins.publish, "tarvel-publish");
  const version = options.version ?? "1.0.0";
  const tree = path.join(dir, "tree");
  const root = path.join(dir, "server");
  for (const file of options.files ?? defaultTree) {
    const target = path.join(tree, file.path);
    await mkdir(path.dirname(target), { recursive: true });
    await writeFile(target, file.bytes);
  }
  const key = path.join(dir, "release.key");
  const pub = path.join(dir, "release.pub");
  await run(bins.publish, ["keygen", key, "--public", pub]);
  const args = ["build", tree, root, "--key", key, "--version", version];
  args.push("--generated", "2026-01-01T00:00:00Z", "--notes", options.notes ?? "Test release");
  if (options.required) args.push("--required");
  await run(bins.publish, args);
  return { version, tree, root, publicKey: (await readFile(pub, "utf8")).trim() };
}

export interface PatchServer {
  baseUrl: string;
  process: Started;
}

// Serves `root` (a release folder; content.json may sit beside the manifest).
export async function startPatchServer(root: string, logDir: string): Promise<PatchServer> {
  requireFile(bins.fixtureServer, "tarvel-fixture-server");
  const started = await start(
    bins.fixtureServer,
    ["--root", root],
    path.join(logDir, "patch-server.log"),
    { firstLine: true },
  );
  return { baseUrl: started.line, process: started };
}

export interface FixtureAccount {
  login: string;
  password: string;
  roles?: { id: number; name: string; class?: number; level?: number }[];
}

export interface AccountServer {
  authUrl: string; // the API base: the launcher's authUrl
  origin: string; // "https://127.0.0.1:PORT", the account site
  caFile: string; // the test CA's certificate
  process: Started;
}

// `pages`: path → HTML served by the account site (the captcha page, for example).
export async function startAccountServer(
  dir: string,
  logDir: string,
  accounts: FixtureAccount[],
  pages: Record<string, string>,
): Promise<AccountServer> {
  requireFile(bins.fixtureServer, "tarvel-fixture-server");
  const accountsFile = path.join(dir, "accounts.json");
  await writeFile(accountsFile, JSON.stringify(accounts));
  const caFile = path.join(dir, "account-ca.pem");
  const args = ["--accounts", accountsFile, "--ca-out", caFile];
  let n = 0;
  for (const [at, html] of Object.entries(pages)) {
    const file = path.join(dir, `page-${++n}.html`);
    await writeFile(file, html);
    args.push("--page", `${at}=${file}`);
  }
  const started = await start(bins.fixtureServer, args, path.join(logDir, "account-server.log"), {
    firstLine: true,
  });
  return { authUrl: started.line, origin: new URL(started.line).origin, caFile, process: started };
}
