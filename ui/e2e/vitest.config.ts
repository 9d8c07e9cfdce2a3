import { defineConfig } from "vitest/config";

// The end-to-end scenarios: the real launcher window under Xvfb, driven by WebKitWebDriver.
// One scenario file at a time (each starts a whole world of processes on a two-core machine).
export default defineConfig({
  test: {
    include: ["e2e/scenarios/**/*.test.ts"],
    environment: "node",
    pool: "forks",
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
