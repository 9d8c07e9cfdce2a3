// Running game clients and the launch and stop flags.

import { signal } from "@preact/signals";
import type { RunningClient } from "../bridge/types";

export const running = signal<RunningClient[]>([]);
export const launching = signal(false);
export const closing = signal(false);
