// The notification list: new toasts go to the end, the list keeps the last four and the page
// shows the last two.

export type ToastKind = "ok" | "error";
export interface Toast {
  id: number;
  text: string;
  kind: ToastKind;
}

export const KEPT_TOASTS = 4;
export const SHOWN_TOASTS = 2;

export function addToast(list: readonly Toast[], toast: Toast): Toast[] {
  return [...list, toast].slice(-KEPT_TOASTS);
}

export function shownToasts(list: readonly Toast[]): Toast[] {
  return list.slice(-SHOWN_TOASTS);
}
