// Fails the page build when its JavaScript grows past the budget (gzipped, fonts and pictures
// aside): the launcher shows this page on every start.
import { readdirSync, readFileSync } from "node:fs";
import { gzipSync } from "node:zlib";

const BUDGET = 80 * 1024;
const dir = new URL("../dist/assets/", import.meta.url);
const total = readdirSync(dir)
  .filter((f) => f.endsWith(".js"))
  .reduce((sum, f) => sum + gzipSync(readFileSync(new URL(f, dir)), { level: 9 }).length, 0);
if (total > BUDGET) {
  console.error(`page JavaScript is ${total} bytes gzipped; the budget is ${BUDGET}`);
  process.exit(1);
}
