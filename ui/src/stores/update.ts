// The update state: the last plan, the last progress and whether a long task runs.

import { signal } from "@preact/signals";
import type { Plan, Progress } from "../bridge/types";
import { IDLE_PROGRESS } from "../logic/update_state";

export const plan = signal<Plan | null>(null);
export const progress = signal<Progress>(IDLE_PROGRESS);
// A check or an update run is under way.
export const busy = signal(false);
// The run has been busy long enough to offer cancelling it.
export const cancellable = signal(false);
// A launcher update was offered: the page hands over to it and starts nothing else.
export const selfUpdate = signal<{ version: string; size: number; error: string | null } | null>(
  null,
);
