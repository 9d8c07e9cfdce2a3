// A folder field of the install and move dialogs: what the player typed or picked, and the probe
// of that folder, asked for 0.35 s after the last change. An answer for a value the field no
// longer holds is dropped, so a slow probe never speaks for a newer value.

import { signal } from "@preact/signals";
import { call } from "../../bridge/bridge";
import { errorText } from "../../i18n/catalogue";
import { suggestFolder, type ProbeState } from "../../logic/folder_rules";
import { TIMING } from "../../theme/timing";

export type FolderField = ReturnType<typeof createFolderField>;

export function createFolderField(initial: string, folderName: () => string) {
  const value = signal(initial);
  const probe = signal<ProbeState | null>(null);
  const browsing = signal(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  let closed = false;

  async function probeNow(): Promise<void> {
    const path = value.value.trim();
    if (path === "") {
      probe.value = null;
      return;
    }
    let state: ProbeState;
    try {
      state = { path, result: await call("probe_game_dir", { path }), error: null };
    } catch (e) {
      state = { path, result: null, error: errorText(e) };
    }
    if (!closed && value.value.trim() === path) probe.value = state;
  }

  const schedule = (delay: number) => {
    clearTimeout(timer);
    timer = setTimeout(() => void probeNow(), delay);
  };

  const set = (text: string) => {
    value.value = text;
    schedule(TIMING.probeAfterMs);
  };

  if (initial.trim() !== "") schedule(0);

  return {
    value,
    probe,
    browsing,
    set,
    // The native folder dialog; a folder that holds the game is taken as it is, another one gets
    // the game's folder name added.
    async browse(): Promise<void> {
      if (browsing.value) return;
      browsing.value = true;
      try {
        const picked = await call("pick_game_dir");
        if (picked === null || closed) return;
        let hasClient = false;
        try {
          hasClient = (await call("probe_game_dir", { path: picked })).hasClient;
        } catch {
          // The probe of the suggestion below reports the problem.
        }
        set(suggestFolder(picked, hasClient, folderName()));
      } catch (e) {
        probe.value = { path: value.value.trim(), result: null, error: errorText(e) };
      } finally {
        browsing.value = false;
      }
    },
    dispose() {
      closed = true;
      clearTimeout(timer);
    },
  };
}
