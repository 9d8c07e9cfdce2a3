// Which accounts are selected, and how clicks, keys, deletions and drags change the accounts
// panel.

import type { Account } from "../bridge/types";

// At start: the accounts selected last time when they are remembered, else none; when that
// leaves nothing, the first account.
export function initialSelection(
  accounts: readonly Account[],
  remembered: readonly string[],
  rememberLast: boolean,
): string[] {
  const known = new Set(accounts.map((a) => a.id));
  const kept = rememberLast ? remembered.filter((id) => known.has(id)) : [];
  if (kept.length > 0) return [...new Set(kept)];
  const first = accounts[0];
  return first ? [first.id] : [];
}

export interface ClickKeys {
  ctrlKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

// A plain click selects only that row; with Ctrl, Shift or the system key it toggles the row.
export function clickRow(selection: readonly string[], id: string, keys: ClickKeys): string[] {
  if (!(keys.ctrlKey || keys.shiftKey || keys.metaKey)) return [id];
  return selection.includes(id) ? selection.filter((s) => s !== id) : [...selection, id];
}

// The selection after the account list changed: ids of accounts that are gone leave it.
export function keepKnown(selection: readonly string[], accounts: readonly Account[]): string[] {
  const known = new Set(accounts.map((a) => a.id));
  return selection.filter((id) => known.has(id));
}

// The full order after `dragged` was dropped on `target`: it goes right before the target.
// Unknown ids and a drop on itself leave the order as it was.
export function dropBefore(order: readonly string[], dragged: string, target: string): string[] {
  if (dragged === target || !order.includes(dragged) || !order.includes(target)) return [...order];
  const rest = order.filter((id) => id !== dragged);
  const at = rest.indexOf(target);
  return [...rest.slice(0, at), dragged, ...rest.slice(at)];
}

export function sameOrder(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((id, i) => id === b[i]);
}
