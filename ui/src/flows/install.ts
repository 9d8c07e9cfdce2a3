// The install flow, started by the install dialog with a folder and the start-menu choice.

import { call } from "../bridge/bridge";
import { tError } from "../i18n";
import { progressAt } from "../logic/update_state";
import { boot, config } from "../stores/boot";
import { progress } from "../stores/update";
import { toast } from "../stores/toasts";
import { holdBusy } from "./busy";
import { applyUpdate, checkUpdates, refreshBoot } from "./update";

export type InstallReport = { copied: boolean; launcher: string; shortcuts: number };

export async function installGame(dir: string, startMenu: boolean): Promise<InstallReport | null> {
  const release = holdBusy();
  try {
    let stored: string;
    try {
      stored = await call("set_game_dir", { dir });
    } catch (e) {
      toast(tError(e), "error");
      return null;
    }
    const b = boot.value;
    if (b) boot.value = { ...b, paths: { ...b.paths, gameDir: stored } };
    const c = config.value;
    if (c) config.value = { ...c, game: { ...c.game, dir: stored } };

    const found = await checkUpdates("normal");
    if (!found) return null;
    if (found.upToDate) {
      progress.value = progressAt("done", 100);
      await refreshBoot();
    } else if (!(await applyUpdate())) {
      return null;
    }
    try {
      const report = await call("finish_install", { startMenu });
      await refreshBoot();
      return report;
    } catch (e) {
      toast(tError(e), "error");
      return null;
    }
  } finally {
    release();
  }
}
