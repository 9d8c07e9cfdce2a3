// Notifications at the bottom of the page.

import { signal } from "@preact/signals";
import { addToast, type Toast, type ToastKind } from "../logic/toasts";
import { TIMING } from "../theme/timing";

export const toasts = signal<Toast[]>([]);
let nextToast = 1;

export function dismissToast(id: number): void {
  toasts.value = toasts.value.filter((t) => t.id !== id);
}

export function toast(text: string, kind: ToastKind = "ok"): void {
  const id = nextToast++;
  toasts.value = addToast(toasts.value, { id, text, kind });
  setTimeout(() => dismissToast(id), kind === "ok" ? TIMING.toastOkMs : TIMING.toastErrorMs);
}
