// Update checks, update runs, the silent micropatch refresh, the periodic look and cancelling.

import { call } from "../bridge/bridge";
import type { Plan } from "../bridge/types";
import { t, tCount, tError } from "../i18n";
import { errorText } from "../i18n/catalogue";
import { planApplied, pendingRelease, progressAt, IDLE_PROGRESS } from "../logic/update_state";
import { boot, config, gameFound, manifestUrl } from "../stores/boot";
import { launching, running } from "../stores/clients";
import { busy, plan, progress, selfUpdate } from "../stores/update";
import { toast } from "../stores/toasts";
import { holdBusy } from "./busy";
import { TIMING } from "../theme/timing";

// A failed check or run: a cancellation shows as such and quietly; anything else shows its text
// in the status line and in a toast.
function failed(error: unknown): void {
  const raw = errorText(error);
  const text = tError(error);
  if (/отменено|cancelled/i.test(text) || /отменено|cancelled/i.test(raw)) {
    progress.value = progressAt("cancelled");
    return;
  }
  progress.value = progressAt("error", progress.value.percent, raw);
  toast(text, "error");
}

export async function checkUpdates(mode: "quick" | "normal" | "full"): Promise<Plan | null> {
  if (manifestUrl.value === "") {
    toast(t("settings.manifestUrl"), "error");
    return null;
  }
  const release = holdBusy();
  try {
    const found = await call("check_updates", { mode });
    plan.value = found;
    progress.value = IDLE_PROGRESS;
    return found;
  } catch (e) {
    failed(e);
    return null;
  } finally {
    release();
  }
}

// Asks the native side for the start-up record again (after an install, to learn `gameFound`
// and the folders). A failure keeps what the page has.
export async function refreshBoot(): Promise<void> {
  try {
    const fresh = await call("bootstrap");
    boot.value = fresh;
    config.value = fresh.config;
  } catch (e) {
    console.error("bootstrap failed", e);
  }
}

export async function applyUpdate(): Promise<boolean> {
  const release = holdBusy();
  try {
    const result = await call("start_update", { overlayOnly: false });
    plan.value = planApplied(plan.value);
    if (!gameFound.value) await refreshBoot();
    progress.value = progressAt("done", 100);
    toast(
      t("status.done") + (result.updated > 0 ? ` · ${tCount(result.updated, "files")}` : ""),
      "ok",
    );
    return true;
  } catch (e) {
    failed(e);
    return false;
  } finally {
    release();
  }
}

// The update button: a normal check, then the run when something is missing.
export async function updateGame(mode: "normal" | "full" = "normal"): Promise<void> {
  const release = holdBusy();
  try {
    const found = await checkUpdates(mode);
    if (!found) return;
    if (found.upToDate) {
      progress.value = progressAt("done", 100);
      toast(t("status.upToDate"), "ok");
      return;
    }
    await applyUpdate();
  } finally {
    release();
  }
}

export const verifyGame = (): Promise<void> => updateGame("full");

// Micropatches only, without a word to the player; then a quick look at what is left.
export async function silentOverlayRefresh(): Promise<void> {
  const release = holdBusy();
  try {
    await call("start_update", { overlayOnly: true });
  } catch (e) {
    console.warn("micropatch refresh failed", errorText(e));
  } finally {
    progress.value = IDLE_PROGRESS;
  }
  try {
    await checkUpdates("quick");
  } finally {
    release();
  }
}

export function cancelUpdate(): void {
  call("cancel_update").catch(() => undefined);
}

let lastLook = Date.now();
export const sinceLastLook = (): number => Date.now() - lastLook;

// The periodic look for a new release or new micropatches.
export async function peekForUpdates(): Promise<void> {
  if (!gameFound.value || manifestUrl.value === "" || busy.value || launching.value) return;
  if (selfUpdate.value) return;
  lastLook = Date.now();
  let peek;
  try {
    peek = await call("peek_update");
  } catch (e) {
    console.warn("update look failed", errorText(e));
    return;
  }
  const shown = pendingRelease(plan.value) && plan.value?.version === peek.version;
  if (!((peek.releaseChanged && !shown) || peek.overlayChanged)) return;
  if (busy.value) return;
  const found = await checkUpdates("quick");
  if (found && found.overlayFiles > 0 && running.value.length === 0) await silentOverlayRefresh();
}

// A launcher update was offered: show the self-update screen and start the download a moment
// later. On success the launcher restarts and the call is never answered; a failure shows its
// text on the screen with the choice to skip or to try again.
export function handOverToLauncherUpdate(
  offer: { version: string; size: number },
  delayMs: number = TIMING.selfUpdateDelayMs,
): void {
  selfUpdate.value = { version: offer.version, size: offer.size, error: null };
  setTimeout(() => {
    progress.value = IDLE_PROGRESS;
    call("update_launcher").catch((e: unknown) => {
      const shown = selfUpdate.value;
      if (shown) selfUpdate.value = { ...shown, error: errorText(e) };
    });
  }, delayMs);
}

export function retryLauncherUpdate(): void {
  const shown = selfUpdate.value;
  if (shown && shown.error !== null) handOverToLauncherUpdate(shown, 0);
}

// Hides the self-update screen; the launcher goes on in its current version.
export function skipLauncherUpdate(): void {
  selfUpdate.value = null;
  progress.value = IDLE_PROGRESS;
}
