// The stack of open dialogs. The topmost one takes the keys; a busy dialog cannot be closed.

import { computed, signal } from "@preact/signals";
import type { Account, LaunchChallenge, RunningClient } from "../bridge/types";

export type DialogSpec =
  | { kind: "verify" }
  | { kind: "deleteAccount"; account: Account }
  | { kind: "stopOne"; client: RunningClient }
  | { kind: "stopPick"; clients: RunningClient[]; ticked: number[] }
  | {
      kind: "accountEditor";
      account: Account | null;
      notice?: string;
      challenge?: LaunchChallenge;
    }
  | { kind: "settings" }
  | { kind: "install" };

export interface OpenDialog {
  id: number;
  spec: DialogSpec;
}

export const dialogs = signal<OpenDialog[]>([]);
export const dialogBusy = signal(false);
export const topDialog = computed(() => dialogs.value[dialogs.value.length - 1] ?? null);
let nextDialog = 1;

// Dialogs whose views are not built yet: opening one changes nothing.
const NOT_BUILT: ReadonlySet<DialogSpec["kind"]> = new Set([
  "accountEditor",
  "settings",
  "install",
]);

export function openDialog(spec: DialogSpec): number {
  if (NOT_BUILT.has(spec.kind)) return 0;
  const id = nextDialog++;
  dialogs.value = [...dialogs.value, { id, spec }];
  return id;
}

export function closeDialog(id: number): void {
  dialogs.value = dialogs.value.filter((d) => d.id !== id);
}

// Escape, a click outside and the close button: the topmost dialog unless it is busy.
export function dismissTop(): void {
  const top = topDialog.value;
  if (top && !dialogBusy.value) closeDialog(top.id);
}
