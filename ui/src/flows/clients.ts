// The running clients: the periodic list, the play action and stopping clients.

import { call } from "../bridge/bridge";
import type { RunningClient } from "../bridge/types";
import { t, tError } from "../i18n";
import { freeToLaunch } from "../logic/play_button";
import { accounts, selection } from "../stores/accounts";
import { config } from "../stores/boot";
import { closing, launching, running } from "../stores/clients";
import { openDialog } from "../stores/dialogs";
import { toast } from "../stores/toasts";
import { openEditor, reloadAccounts } from "./accounts";

let listing: Promise<void> | null = null;

// One list request at a time: a slow answer is not overtaken by the next tick.
export function refreshClients(): Promise<void> {
  listing ??= call("clients_list")
    .then((list) => {
      running.value = list;
    })
    .catch((e: unknown) => console.warn("clients list failed", e))
    .finally(() => {
      listing = null;
    });
  return listing;
}

export async function play(): Promise<void> {
  if (launching.value) return;
  const ids = freeToLaunch(selection.value, running.value);
  if (ids.length === 0) return;
  const signedOut = ids
    .map((id) => accounts.value.find((a) => a.id === id))
    .find((a) => a !== undefined && !a.signedIn);
  if (signedOut) {
    openEditor(signedOut, { key: "accounts.needSignIn", values: { login: signedOut.login } });
    return;
  }
  launching.value = true;
  try {
    const result = await call("launch_game", {
      request: { profile: config.value?.ui.client ?? "", accounts: ids },
    });
    const started = result.started.length;
    if (started > 1) toast(t("status.clientsRunning", { n: started }));
    else if (started === 1) toast(t("status.launched"));
    if (result.failed.length > 0) toast(result.failed.map((f) => tError(f)).join(", "), "error");
    if (result.signedOut.length > 0) await reloadAccounts();
    const challenge = result.challenge;
    if (challenge) {
      const account = accounts.value.find((a) => a.id === challenge.account) ?? null;
      openDialog({ kind: "accountEditor", account, challenge });
    }
  } catch (e) {
    toast(tError(e), "error");
  } finally {
    launching.value = false;
    void refreshClients();
  }
}

// The stop buttons: one running client is confirmed by name, several are picked from a list with
// the asked ones ticked.
export function askStop(asked: readonly RunningClient[]): void {
  const all = running.value;
  if (all.length === 0 || asked.length === 0) return;
  const only = all[0];
  if (all.length === 1 && only) openDialog({ kind: "stopOne", client: only });
  else openDialog({ kind: "stopPick", clients: all, ticked: asked.map((c) => c.pid) });
}

// Stops the chosen clients. An empty choice stops nothing: the native command would read an
// empty list as "every client".
export async function stopClients(pids: readonly number[]): Promise<void> {
  if (pids.length === 0 || closing.value) return;
  closing.value = true;
  try {
    const stopped = await call("stop_clients", { pids: [...pids] });
    toast(t(stopped > 0 ? "stop.done" : "status.idle"));
  } catch (e) {
    toast(tError(e), "error");
  } finally {
    closing.value = false;
    void refreshClients();
  }
}
