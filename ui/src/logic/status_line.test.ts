import { describe, expect, it } from "vitest";
import { en, pending, plan, progress, ru } from "./fixtures";
import { statusLine, type StatusInput } from "./status_line";

const base: StatusInput = {
  bootError: null,
  progress: progress({}),
  gameFound: true,
  plan: null,
  clientsRunning: 0,
  checking: false,
};

describe("status line: the first rule that matches wins", () => {
  it.each<{ name: string; given: Partial<StatusInput>; text: string }>([
    {
      name: "a boot error beats everything",
      given: { bootError: "err.noDir|/x", progress: progress({ phase: "download", file: "a" }) },
      text: "Error: " + en.tError("err.noDir|/x"),
    },
    {
      name: "scan beats a running client and a pending release",
      given: { progress: progress({ phase: "scan" }), plan: pending(), clientsRunning: 2 },
      text: "Checking game files…",
    },
    {
      name: "download names the file",
      given: { progress: progress({ phase: "download", file: "tidal/data/world_1.pck" }) },
      text: "Downloading tidal/data/world_1.pck",
    },
    {
      name: "download without a file is still checking",
      given: { progress: progress({ phase: "download" }) },
      text: "Checking for updates…",
    },
    {
      name: "apply",
      given: { progress: progress({ phase: "apply" }) },
      text: "Applying the update…",
    },
    {
      name: "cancelled beats a missing game",
      given: { progress: progress({ phase: "cancelled" }), gameFound: false },
      text: "Update cancelled",
    },
    {
      name: "error with its detail formatted",
      given: { progress: progress({ phase: "error", detail: "err.noRoom|2.0 GB|1.0 GB" }) },
      text: "Error: Not enough room on that disk: 2.0 GB needed, 1.0 GB free",
    },
    {
      name: "error without detail",
      given: { progress: progress({ phase: "error" }) },
      text: "Error: unknown",
    },
    {
      name: "a missing game beats a pending release",
      given: { gameFound: false, plan: pending() },
      text: "Game not installed",
    },
    {
      name: "a pending release beats running clients",
      given: { plan: pending(), clientsRunning: 1 },
      text: "Update: 12 files · 3.0 MB",
    },
    {
      name: "a required release",
      given: { plan: pending({ required: true, files: 1 }) },
      text: "Update needed: 1 file · 3.0 MB",
    },
    {
      name: "micropatches alone are no pending release",
      given: { plan: pending({ releasePending: false, overlayFiles: 3 }) },
      text: "Ready",
    },
    {
      name: "running clients beat checking",
      given: { clientsRunning: 2, checking: true },
      text: "In game — 2 windows",
    },
    { name: "checking", given: { checking: true, plan: plan() }, text: "Checking for updates…" },
    { name: "up to date", given: { plan: plan() }, text: "The game is up to date" },
    {
      name: "done",
      given: { progress: progress({ phase: "done" }) },
      text: "The game is up to date",
    },
    { name: "nothing known", given: {}, text: "Ready" },
  ])("$name", ({ given, text }) => {
    expect(statusLine({ ...base, ...given }, en).text).toBe(text);
  });
});

describe("status line details", () => {
  it("download: speed and time left, then the file count", () => {
    const line = statusLine(
      {
        ...base,
        progress: progress({
          phase: "download",
          file: "a.pck",
          speed: 1536,
          eta: 75,
          filesDone: 4,
          filesTotal: 9,
        }),
      },
      en,
    );
    expect(line.detail).toBe("1.5 KB/s · 1:15 left");
    expect(line.second).toBe("File 5 of 9");
  });

  it.each([
    { name: "the count never passes the total", done: 9, total: 9, second: "File 9 of 9" },
    { name: "one file has no count", done: 0, total: 1, second: undefined },
  ])("$name", ({ done, total, second }) => {
    const p = progress({ phase: "download", filesDone: done, filesTotal: total });
    expect(statusLine({ ...base, progress: p }, en).second).toBe(second);
  });

  it("download: a detail replaces the file count, zero figures leave no detail", () => {
    const p = progress({ phase: "download", detail: "detail.retry|2", filesTotal: 5 });
    const line = statusLine({ ...base, progress: p }, ru);
    expect(line.second).toBe("Связь прервалась — пробуем ещё раз (2 из 3)");
    expect(line.detail).toBeUndefined();
  });

  it("scan counts only with a total", () => {
    const counted = progress({ phase: "scan", filesDone: 10, filesTotal: 300 });
    expect(statusLine({ ...base, progress: counted }, en).second).toBe("Checked 10 of 300");
    expect(
      statusLine({ ...base, progress: progress({ phase: "scan" }) }, en).second,
    ).toBeUndefined();
  });
});
