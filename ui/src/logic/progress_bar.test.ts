import { describe, expect, it } from "vitest";
import type { Phase } from "../bridge/types";
import { en, pending, plan, progress } from "./fixtures";
import { barMotion, leftLabel, progressBar, type BarInput } from "./progress_bar";

describe("progress bar: value and look", () => {
  it.each<{ name: string; given: Partial<BarInput>; value: number; look: string }>([
    {
      name: "scanning",
      given: { progress: progress({ phase: "scan", percent: 40 }) },
      value: 0.4,
      look: "scanning",
    },
    {
      name: "download",
      given: { progress: progress({ phase: "download", percent: 12.5 }) },
      value: 0.125,
      look: "working",
    },
    {
      name: "apply",
      given: { progress: progress({ phase: "apply", percent: 100 }) },
      value: 1,
      look: "working",
    },
    {
      name: "error keeps its figure",
      given: { progress: progress({ phase: "error", percent: 63 }), plan: pending() },
      value: 0.63,
      look: "error",
    },
    { name: "a pending release is empty", given: { plan: pending() }, value: 0, look: "pending" },
    {
      name: "no game is empty",
      given: { gameFound: false, plan: plan() },
      value: 0,
      look: "pending",
    },
    { name: "up to date is full", given: { plan: plan() }, value: 1, look: "calm" },
    {
      name: "done is full",
      given: { progress: progress({ phase: "done", percent: 100 }) },
      value: 1,
      look: "calm",
    },
    {
      name: "cancelled with nothing known",
      given: { progress: progress({ phase: "cancelled", percent: 50 }) },
      value: 0,
      look: "calm",
    },
    {
      name: "a wild percent stays inside",
      given: { progress: progress({ phase: "download", percent: 140 }) },
      value: 1,
      look: "working",
    },
  ])("$name", ({ given, value, look }) => {
    const bar = progressBar({ progress: progress({}), plan: null, gameFound: true, ...given });
    expect(bar).toEqual({ value, look });
  });

  it("slides forwards and jumps backwards", () => {
    expect(barMotion(0.2, 0.5)).toBe("slide");
    expect(barMotion(0.5, 0.5)).toBe("slide");
    expect(barMotion(1, 0)).toBe("jump");
  });
});

describe("left label", () => {
  const input = (phase: Phase, over: Partial<Parameters<typeof leftLabel>[0]> = {}) => ({
    progress: progress({ phase, percent: 41.7 }),
    plan: null,
    gameFound: true,
    localVersion: "1.4.1",
    profileShort: "64-bit",
    ...over,
  });

  it.each<{
    phase: Phase;
    over?: Partial<Parameters<typeof leftLabel>[0]>;
    label: string;
    value: string;
  }>([
    { phase: "download", label: "Download", value: "41 %" },
    { phase: "error", label: "Download", value: "41 %" },
    { phase: "scan", label: "Client", value: "1.4.1" },
    { phase: "idle", over: { plan: plan({ version: "1.4.2" }) }, label: "Client", value: "1.4.2" },
    { phase: "idle", over: { localVersion: null }, label: "Client", value: "—" },
    { phase: "idle", over: { gameFound: false }, label: "Client", value: "—" },
  ])("$phase: $label $value", ({ phase, over, label, value }) => {
    const out = leftLabel(input(phase, over), en);
    expect([out.label, out.value]).toEqual([label, value]);
  });
});
