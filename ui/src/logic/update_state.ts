// What the bottom bar reads from the update state: the facts every rule below shares.

import type { Plan, Progress } from "../bridge/types";

export const IDLE_PROGRESS: Progress = {
  phase: "idle",
  file: "",
  filesDone: 0,
  filesTotal: 0,
  bytesDone: 0,
  bytesTotal: 0,
  speed: 0,
  eta: 0,
  percent: 0,
};

export function progressAt(phase: Progress["phase"], percent = 0, detail?: string): Progress {
  return detail === undefined
    ? { ...IDLE_PROGRESS, phase, percent }
    : { ...IDLE_PROGRESS, phase, percent, detail };
}

// A release (not only micropatches) waits to be downloaded.
export function pendingRelease(plan: Plan | null): boolean {
  return plan !== null && !plan.upToDate && plan.releasePending;
}

// A pending release that the server marks as required.
export function requiredPending(plan: Plan | null): boolean {
  return plan !== null && plan.required && plan.releasePending;
}

// The plan after a successful run: nothing left to download.
export function planApplied(plan: Plan | null): Plan | null {
  if (!plan) return null;
  return {
    ...plan,
    upToDate: true,
    files: 0,
    bytes: 0,
    bytesHuman: "0 B",
    delete: 0,
    releasePending: false,
    overlayFiles: 0,
    sample: [],
  };
}

// Phases in which the bar shows the run's own figures.
export const ACTIVE_PHASES: ReadonlySet<Progress["phase"]> = new Set([
  "scan",
  "download",
  "apply",
  "error",
]);
