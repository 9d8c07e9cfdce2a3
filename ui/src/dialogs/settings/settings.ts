// The settings dialog's state: a copy of the configuration that the panes edit, the game's
// graphics settings (read the first time their tab opens) and the actions of the about pane.
// Nothing reaches the native side before "Save"; a failed call shows a toast and keeps the dialog
// open with everything the player changed.

import { batch, signal } from "@preact/signals";
import { call } from "../../bridge/bridge";
import type { Config, GameSettings } from "../../bridge/types";
import { t, tError } from "../../i18n";
import { errorText } from "../../i18n/catalogue";
import { speedLimitOf } from "../../logic/settings_rules";
import { boot, config } from "../../stores/boot";
import { holdDialog, openDialog } from "../../stores/dialogs";
import { toast } from "../../stores/toasts";

export type Tab = "general" | "video" | "about";

export interface Video {
  state: "idle" | "loading" | "ready";
  settings: GameSettings | null;
  resolutions: [number, number][];
  vulkan: boolean;
  error: string | null;
}

// Puts `text` on the clipboard; false when the page may not.
export async function copyText(text: string): Promise<boolean> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // Not allowed here: the selection below is the older way.
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  Object.assign(area.style, { position: "fixed", left: "-10000px", top: "0" });
  document.body.appendChild(area);
  try {
    area.select();
    return document.execCommand("copy");
  } catch {
    return false;
  } finally {
    area.remove();
  }
}

export interface SettingsOptions {
  close: () => void;
  copy?: (text: string) => Promise<boolean>;
}

export type Settings = ReturnType<typeof createSettings>;

export function createSettings(options: SettingsOptions) {
  const start = config.value;
  if (!start) throw new Error("settings opened before the configuration arrived");
  const draft = signal<Config>(structuredClone(start));
  const speedText = signal(String(start.update.speedLimit));
  const tab = signal<Tab>("general");
  const video = signal<Video>({
    state: "idle",
    settings: null,
    resolutions: [],
    vulkan: false,
    error: null,
  });
  const route = signal<string | null>(null);
  const busy = signal(false);
  const copy = options.copy ?? copyText;

  async function guarded(work: () => Promise<void>): Promise<void> {
    if (busy.value) return;
    busy.value = true;
    const release = holdDialog();
    try {
      await work();
    } catch (e) {
      toast(tError(e), "error");
    } finally {
      busy.value = false;
      release();
    }
  }

  // The three answers of the graphics pane; a list or a test that fails leaves the pane usable.
  async function loadVideo(): Promise<void> {
    video.value = { ...video.value, state: "loading" };
    const [read, resolutions, vulkan] = await Promise.all([
      call("game_settings_read").then(
        (s) => ({ settings: s, error: null }),
        (e: unknown) => ({ settings: null, error: errorText(e) }),
      ),
      call("game_resolutions").catch((): [number, number][] => []),
      call("vulkan_available").catch(() => false),
    ]);
    video.value = { state: "ready", ...read, resolutions, vulkan };
  }

  async function loadRoute(): Promise<void> {
    try {
      route.value = await call("connection_route");
    } catch {
      route.value = null;
    }
  }

  const edit = (change: (c: Config) => Config) => {
    draft.value = change(draft.value);
  };

  return {
    draft,
    speedText,
    tab,
    video,
    route,
    busy,
    openTab(next: Tab) {
      tab.value = next;
      if (next === "video" && video.value.state === "idle") void loadVideo();
      if (next === "about" && route.value === null) void loadRoute();
    },
    edit,
    setUi<K extends keyof Config["ui"]>(key: K, value: Config["ui"][K]) {
      edit((c) => ({ ...c, ui: { ...c.ui, [key]: value } }));
    },
    setSpeed(text: string) {
      speedText.value = text;
    },
    // The field shows what the limit will be once it loses the focus.
    settleSpeed() {
      speedText.value = String(speedLimitOf(speedText.value));
    },
    setGameDir(dir: string) {
      edit((c) => ({ ...c, game: { ...c.game, dir } }));
    },
    setGraphics(change: (s: GameSettings) => GameSettings) {
      const v = video.value;
      if (v.settings) video.value = { ...v, settings: change(v.settings) };
    },
    save: () =>
      guarded(async () => {
        const base = draft.value;
        const next: Config = {
          ...base,
          update: { ...base.update, speedLimit: speedLimitOf(speedText.value) },
        };
        await call("save_config", { config: next });
        config.value = next;
        draft.value = next;
        const v = video.value;
        if (v.state === "ready" && v.settings?.available) {
          const back = await call("game_settings_write", { settings: v.settings });
          video.value = { ...video.value, settings: back };
        }
        toast(t("common.saved"));
        options.close();
      }),
    askReset() {
      if (busy.value) return;
      openDialog({
        kind: "resetConfirm",
        onConfirm: () =>
          void guarded(async () => {
            const fresh = await call("reset_config");
            config.value = fresh;
            toast(t("common.saved"));
            options.close();
          }),
      });
    },
    clearCache: () =>
      guarded(async () => {
        await call("clear_cache");
        toast(t("settings.cacheCleared"));
      }),
    browseGameDir: () =>
      guarded(async () => {
        const picked = await call("pick_game_dir");
        if (picked !== null) batch(() => edit((c) => ({ ...c, game: { ...c.game, dir: picked } })));
      }),
    supportInfo: () =>
      guarded(async () => {
        const text = await call("support_info");
        if (await copy(text)) toast(t("relocate.copied"));
        else toast(tError("err.clipboard"), "error");
      }),
    shortcuts: () =>
      guarded(async () => {
        const n = await call("make_shortcuts");
        toast(t("install.shortcutDone", { n }));
      }),
    openLogs: () =>
      guarded(async () => {
        await call("open_path", { path: boot.value?.paths.dataDir ?? "" });
      }),
    openGraphicsLog: () =>
      guarded(async () => {
        await call("open_graphics_log");
      }),
    moveGame() {
      if (busy.value) return;
      options.close();
      openDialog({ kind: "move" });
    },
  };
}
