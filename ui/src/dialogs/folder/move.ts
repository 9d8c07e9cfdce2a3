// The move dialog's state: the target folder and its probe, what blocks the move, and the move
// itself with its progress. A move that fails or is cancelled leaves the dialog open with the
// folder as typed and the error shown; the page reports success only after the native side did.

import { computed, signal } from "@preact/signals";
import { bridge, call } from "../../bridge/bridge";
import type { Events } from "../../bridge/commands";
import { t } from "../../i18n";
import { errorText } from "../../i18n/catalogue";
import { liesInside, moveBlock } from "../../logic/folder_rules";
import { refreshBoot } from "../../flows/update";
import { boot, config } from "../../stores/boot";
import { running } from "../../stores/clients";
import { holdDialog } from "../../stores/dialogs";
import { toast } from "../../stores/toasts";
import { createFolderField } from "./folder_field";

export type MoveProgress = Events["move:progress"];

const SCAN: MoveProgress = {
  phase: "scan",
  file: "",
  filesDone: 0,
  filesTotal: 0,
  bytesDone: 0,
  bytesTotal: 0,
  speed: 0,
  eta: 0,
  percent: 0,
};

export type Move = ReturnType<typeof createMove>;

export function createMove(close: () => void) {
  const folder = createFolderField("", () => config.value?.game.folderName ?? "");
  const progress = signal<MoveProgress | null>(null);
  const error = signal<string | null>(null);
  const cancelling = signal(false);
  // The launcher runs from inside the game folder: it must restart from the new place.
  const restart = computed(() => {
    const paths = boot.value?.paths;
    return paths ? liesInside(paths.exeDir, paths.gameDir) : false;
  });
  const block = computed(() =>
    moveBlock(folder.probe.value, folder.value.value, running.value.length > 0),
  );
  return {
    folder,
    progress,
    error,
    cancelling,
    restart,
    block,
    async go(): Promise<void> {
      if (block.value !== null || progress.value !== null) return;
      const dir = folder.value.value.trim();
      const release = holdDialog();
      error.value = null;
      cancelling.value = false;
      progress.value = SCAN;
      const off = bridge.on("move:progress", (p) => {
        if (progress.value !== null) progress.value = p;
      });
      try {
        const answer = await call("move_game", { dir });
        // With a restart the launcher ends itself and comes back from the new place.
        if (answer.restart) return;
        const c = config.value;
        if (c) config.value = { ...c, game: { ...c.game, dir: answer.dir } };
        await refreshBoot();
        toast(t("move.done", { dir: answer.dir }));
        close();
      } catch (e) {
        progress.value = null;
        error.value = errorText(e);
      } finally {
        off();
        release();
      }
    },
    cancel() {
      if (progress.value === null || cancelling.value) return;
      cancelling.value = true;
      call("cancel_move").catch(() => undefined);
    },
    dispose: folder.dispose,
  };
}
