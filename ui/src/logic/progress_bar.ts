// The progress bar of the bottom bar and the label at its left.

import type { Plan, Progress } from "../bridge/types";
import type { Texts } from "./texts";
import { ACTIVE_PHASES, pendingRelease } from "./update_state";

export type BarLook = "scanning" | "working" | "error" | "pending" | "calm";

export interface BarInput {
  progress: Progress;
  plan: Plan | null;
  gameFound: boolean;
}

export interface Bar {
  // 0..1
  value: number;
  look: BarLook;
}

const clamp01 = (n: number): number => (Number.isFinite(n) ? Math.min(1, Math.max(0, n)) : 0);

export function progressBar({ progress, plan, gameFound }: BarInput): Bar {
  const phase = progress.phase;
  let value: number;
  if (ACTIVE_PHASES.has(phase)) value = clamp01(progress.percent / 100);
  else if (pendingRelease(plan) || !gameFound) value = 0;
  else if (plan?.upToDate || phase === "done") value = 1;
  else value = 0;

  let look: BarLook;
  if (phase === "scan") look = "scanning";
  else if (phase === "download" || phase === "apply") look = "working";
  else if (phase === "error") look = "error";
  else if (pendingRelease(plan) || !gameFound) look = "pending";
  else look = "calm";
  return { value, look };
}

// A bar that moves forwards slides there; one that moves backwards jumps.
export function barMotion(previous: number, next: number): "slide" | "jump" {
  return next < previous ? "jump" : "slide";
}

export interface LeftLabel {
  label: string;
  value: string;
  // The active profile's short label, beside the version.
  profile?: string;
}

export function leftLabel(
  input: BarInput & { localVersion: string | null; profileShort: string },
  x: Texts,
): LeftLabel {
  const phase = input.progress.phase;
  if (phase === "download" || phase === "apply" || phase === "error") {
    return {
      label: x.t("status.loadLabel"),
      value: `${Math.floor(clamp01(input.progress.percent / 100) * 100)} %`,
    };
  }
  const version = input.gameFound ? input.plan?.version || input.localVersion || "—" : "—";
  return {
    label: x.t("status.clientLabel"),
    value: version,
    ...(input.profileShort && input.gameFound ? { profile: input.profileShort } : {}),
  };
}
