import { describe, expect, it } from "vitest";
import type { Probe } from "../bridge/types";
import {
  installNotes,
  installReady,
  liesInside,
  moveBlock,
  suggestFolder,
  type ProbeState,
} from "./folder_rules";

const NAME = "Tarvel Grey Harbor 1.4.2";
const GiB = 1024 ** 3;

const probe = (over: Partial<Probe> = {}): Probe => ({
  hasClient: false,
  writable: true,
  exists: false,
  empty: true,
  free: 50 * GiB,
  path: "/games/x",
  ...over,
});
const answered = (over: Partial<Probe> = {}, path = "/games/x"): ProbeState => ({
  path,
  result: probe(over),
  error: null,
});

describe("the folder a browse suggests", () => {
  it.each([
    { name: "the name is added", picked: "/games", client: false, expected: `/games/${NAME}` },
    { name: "a trailing slash", picked: "/games/", client: false, expected: `/games/${NAME}` },
    {
      name: "already named so",
      picked: `/games/${NAME}`,
      client: false,
      expected: `/games/${NAME}`,
    },
    {
      name: "named so in other letter case",
      picked: "/games/tarvel grey HARBOR 1.4.2/",
      client: false,
      expected: "/games/tarvel grey HARBOR 1.4.2/",
    },
    {
      name: "a folder with the game",
      picked: "/opt/tarvel",
      client: true,
      expected: "/opt/tarvel",
    },
    {
      name: "Windows separators",
      picked: "D:\\Games",
      client: false,
      expected: `D:\\Games\\${NAME}`,
    },
    { name: "the root", picked: "/", client: false, expected: `/${NAME}` },
  ])("$name", ({ picked, client, expected }) => {
    expect(suggestFolder(picked, client, NAME)).toBe(expected);
  });

  it("no configured name leaves the folder as picked", () => {
    expect(suggestFolder("/games", false, "  ")).toBe("/games");
  });
});

describe("a folder inside another", () => {
  it.each([
    { inner: "/games/tarvel/launcher", outer: "/games/tarvel", expected: true },
    { inner: "/games/tarvel", outer: "/games/tarvel/", expected: true },
    { inner: "C:\\Games\\Tarvel\\launcher", outer: "c:\\games\\tarvel", expected: true },
    { inner: "/games/tarvel2/launcher", outer: "/games/tarvel", expected: false },
    { inner: "/games", outer: "/games/tarvel", expected: false },
    { inner: "/games", outer: "", expected: false },
  ])("$inner in $outer: $expected", ({ inner, outer, expected }) => {
    expect(liesInside(inner, outer)).toBe(expected);
  });
});

describe("install notes and button", () => {
  const need = 3 * GiB;
  it.each([
    { name: "a fresh folder", state: answered(), notes: [], ready: true },
    {
      name: "read-only",
      state: answered({ writable: false }),
      notes: [{ tone: "error", key: "install.readOnly" }],
      ready: false,
    },
    {
      name: "too little room",
      state: answered({ free: 2 * GiB }),
      notes: [
        { tone: "error", key: "install.noSpace", values: { need: "3.0 GB", free: "2.0 GB" } },
      ],
      ready: false,
    },
    // An unknown free space (0) is no reason to refuse.
    { name: "free space unknown", state: answered({ free: 0 }), notes: [], ready: true },
    {
      name: "occupied is a warning only",
      state: answered({ exists: true, empty: false }),
      notes: [{ tone: "warn", key: "install.occupied" }],
      ready: true,
    },
    {
      name: "a folder with the game is not occupied",
      state: answered({ exists: true, empty: false, hasClient: true }),
      notes: [],
      ready: true,
    },
    {
      name: "a failed probe",
      state: { path: "/games/x", result: null, error: "err.noDir" },
      notes: [{ tone: "error", error: "err.noDir" }],
      ready: false,
    },
  ])("$name", ({ state, notes, ready }) => {
    expect(installNotes(state, need)).toEqual(notes);
    expect(installReady(state, " /games/x ", need)).toBe(ready);
  });

  it("waits for the probe of what the field holds now", () => {
    expect(installReady(answered(), "/games/y", 0)).toBe(false);
    expect(installReady(null, "/games/x", 0)).toBe(false);
    expect(installReady(answered({}, ""), "  ", 0)).toBe(false);
  });
});

describe("what blocks a move", () => {
  it.each([
    { name: "free to go", state: answered(), clients: false, expected: null },
    {
      name: "running clients, whatever the folder",
      state: answered(),
      clients: true,
      expected: { tone: "error", key: "move.closeGame" },
    },
    {
      name: "read-only",
      state: answered({ writable: false }),
      clients: false,
      expected: { tone: "error", key: "install.readOnly" },
    },
    {
      name: "not empty",
      state: answered({ exists: true, empty: false }),
      clients: false,
      expected: { tone: "error", error: "err.dirNotEmpty" },
    },
    {
      name: "an existing empty folder",
      state: answered({ exists: true }),
      clients: false,
      expected: null,
    },
    {
      name: "a failed probe",
      state: { path: "/games/x", result: null, error: "err.noDir" },
      clients: false,
      expected: { tone: "error", error: "err.noDir" },
    },
    { name: "no probe yet", state: null, clients: false, expected: "wait" },
    {
      name: "a probe of an older value",
      state: answered({}, "/old"),
      clients: false,
      expected: "wait",
    },
  ])("$name", ({ state, clients, expected }) => {
    expect(moveBlock(state, "/games/x", clients)).toEqual(expected);
  });
});
