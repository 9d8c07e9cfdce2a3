// The stack of open dialogs. The topmost one takes the keys; a busy dialog cannot be closed.

import { computed, signal } from "@preact/signals";
import type { Account, Challenge, RunningClient } from "../bridge/types";
import type { Values } from "../i18n/catalogue";
import { tip } from "../shared/tooltip_store";

// A text of the catalogue with its values, formatted when drawn so that it follows the language.
export interface Notice {
  key: string;
  values?: Values;
}

export interface InstallReport {
  copied: boolean;
  launcher: string;
  shortcuts: number;
}

export type DialogRequest =
  | { kind: "verify" }
  | { kind: "deleteAccount"; account: Account }
  | { kind: "stopOne"; client: RunningClient }
  | { kind: "stopPick"; clients: RunningClient[]; ticked: number[] }
  | {
      kind: "accountEditor";
      account: Account | null;
      notice?: Notice;
      // A challenge met by a launch: after its code the play action runs again.
      challenge?: Challenge;
    }
  | { kind: "settings" }
  | { kind: "resetConfirm"; onConfirm: () => void }
  | { kind: "install" }
  | { kind: "installReport"; report: InstallReport }
  | { kind: "move" }
  | { kind: "whatsNew"; version: string; notes: string };

export interface OpenDialog {
  id: number;
  request: DialogRequest;
}

export const dialogs = signal<OpenDialog[]>([]);
export const dialogBusy = signal(false);
export const topDialog = computed(() => dialogs.value[dialogs.value.length - 1] ?? null);
let nextDialog = 1;
let busyHolders = 0;

// Marks a dialog's call as running until the returned function is called: meanwhile no dialog
// closes by Escape, a click outside or its close button.
export function holdDialog(): () => void {
  busyHolders += 1;
  dialogBusy.value = true;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    busyHolders -= 1;
    if (busyHolders === 0) dialogBusy.value = false;
  };
}

export function openDialog(request: DialogRequest): number {
  const id = nextDialog++;
  // A tip shown for the control that opened the dialog would stand over it.
  tip.value = null;
  dialogs.value = [...dialogs.value, { id, request }];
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
