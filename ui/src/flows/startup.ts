// The page's start: bootstrap, the first screen, ui_ready, then the content feed, the quick check
// and the timers.

import { bridge, call } from "../bridge/bridge";
import { errorText } from "../i18n/catalogue";
import { initialSelection } from "../logic/selection";
import { accounts, selection } from "../stores/accounts";
import { boot, bootError, config, gameFound, manifestUrl } from "../stores/boot";
import { openDialog } from "../stores/dialogs";
import { progress } from "../stores/update";
import { TIMING } from "../theme/timing";
import { refreshClients } from "./clients";
import { loadContent, refreshStatus } from "./content";
import { installPageKeys } from "./page_keys";
import {
  checkUpdates,
  handOverToLauncherUpdate,
  peekForUpdates,
  silentOverlayRefresh,
  sinceLastLook,
} from "./update";

// Waits for the page's fonts, at most `limitMs`, so that the first frame is drawn in them.
function fontsLoaded(limitMs: number): Promise<void> {
  const fonts = document.fonts;
  const faces = ["400 15px Manrope", "600 15px Manrope", "400 20px Forum"];
  const loaded = fonts
    ? Promise.all(faces.map((f) => fonts.load(f, "Aa Яя"))).then(() => undefined)
    : Promise.resolve();
  return Promise.race([
    loaded.catch(() => undefined),
    new Promise<void>((resolve) => setTimeout(resolve, limitMs)),
  ]);
}

function nextFrame(): Promise<void> {
  // A hidden view may never run animation frames: a task is enough for the DOM to be built.
  return new Promise((resolve) => setTimeout(resolve, 0));
}

function startTimers(): void {
  setInterval(() => void refreshClients(), TIMING.clientsEveryMs);
  setInterval(() => void refreshStatus(), TIMING.contentEveryMs);
  setInterval(() => void peekForUpdates(), TIMING.peekEveryMs);
  window.addEventListener("focus", () => {
    if (sinceLastLook() > TIMING.peekOnFocusAfterMs) void peekForUpdates();
  });
}

export async function startPage(): Promise<void> {
  installPageKeys(window);
  bridge.on("update:progress", (p) => {
    progress.value = p;
  });

  // The fonts load while the native side answers.
  const fontsReady = fontsLoaded(TIMING.fontWaitMs);
  try {
    const b = await call("bootstrap");
    config.value = b.config;
    accounts.value = b.accounts;
    selection.value = initialSelection(b.accounts, b.selected, b.config.ui.rememberLastAccount);
    boot.value = b;
    if (b.whatsNew) openDialog({ kind: "whatsNew", ...b.whatsNew });
  } catch (e) {
    bootError.value = errorText(e);
  }
  await fontsReady;
  await nextFrame();
  call("ui_ready").catch(() => undefined);
  if (bootError.value !== null) return;

  void loadContent();
  void refreshClients();
  startTimers();

  if (manifestUrl.value === "") return;
  const found = await checkUpdates("quick");
  if (!found) return;
  if (found.launcher) {
    handOverToLauncherUpdate(found.launcher);
    return;
  }
  if (!found.upToDate && gameFound.value && found.overlayFiles > 0) await silentOverlayRefresh();
}
