// The install dialog's state: the folder, its probe and the start-menu choice. Its button closes
// the dialog and runs the install flow, whose report opens in a dialog of its own; a failed
// install reports nothing (the flow has shown its error).

import { computed, signal } from "@preact/signals";
import { installGame } from "../../flows/install";
import { installNotes, installReady, probeFor } from "../../logic/folder_rules";
import { boot, config } from "../../stores/boot";
import { openDialog } from "../../stores/dialogs";
import { plan } from "../../stores/update";
import { createFolderField } from "./folder_field";

// The bytes still to download for the game, when a check found them.
export function pendingDownload(): number {
  const p = plan.value;
  return p !== null && !p.upToDate ? p.bytes : 0;
}

export type Install = ReturnType<typeof createInstall>;

export function createInstall(close: () => void) {
  const b = boot.value;
  const folder = createFolderField(
    b?.installSuggestion || b?.paths.gameDir || "",
    () => config.value?.game.folderName ?? "",
  );
  const startMenu = signal(true);
  const current = computed(() => probeFor(folder.probe.value, folder.value.value));
  const notes = computed(() => installNotes(current.value, pendingDownload()));
  const ready = computed(() =>
    installReady(folder.probe.value, folder.value.value, pendingDownload()),
  );
  return {
    folder,
    startMenu,
    current,
    notes,
    ready,
    hasClient: computed(() => current.value?.result?.hasClient ?? false),
    go() {
      if (!ready.value) return;
      const dir = folder.value.value.trim();
      const withMenu = startMenu.value;
      close();
      void installGame(dir, withMenu).then((report) => {
        if (report) openDialog({ kind: "installReport", report });
      });
    },
    dispose: folder.dispose,
  };
}
