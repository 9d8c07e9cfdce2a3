// Selecting, reordering and deleting accounts, and opening the account editor.

import { call } from "../bridge/bridge";
import type { Account } from "../bridge/types";
import { tError } from "../i18n";
import { keepKnown, sameOrder } from "../logic/selection";
import { accounts, selection } from "../stores/accounts";
import { openDialog, type Notice } from "../stores/dialogs";
import { toast } from "../stores/toasts";

// Every change of the selection is remembered by the native side; a failure there is harmless.
export function select(ids: string[]): void {
  if (sameOrder(ids, selection.value)) return;
  selection.value = ids;
  call("accounts_select", { ids }).catch(() => undefined);
}

export function setAccounts(list: Account[]): void {
  accounts.value = list;
  const kept = keepKnown(selection.value, list);
  if (!sameOrder(kept, selection.value)) select(kept);
}

export async function reorder(order: string[]): Promise<void> {
  if (
    sameOrder(
      order,
      accounts.value.map((a) => a.id),
    )
  )
    return;
  try {
    setAccounts(await call("accounts_reorder", { order }));
  } catch (e) {
    toast(tError(e), "error");
  }
}

export async function deleteAccount(id: string): Promise<void> {
  try {
    setAccounts(await call("account_delete", { id }));
    select(selection.value.filter((s) => s !== id));
  } catch (e) {
    toast(tError(e), "error");
  }
}

export async function reloadAccounts(): Promise<void> {
  try {
    setAccounts(await call("accounts_list"));
  } catch (e) {
    toast(tError(e), "error");
  }
}

export function openEditor(account: Account | null, notice?: Notice): void {
  openDialog({ kind: "accountEditor", account, ...(notice !== undefined ? { notice } : {}) });
}

export const askDelete = (account: Account): void => {
  openDialog({ kind: "deleteAccount", account });
};
