// Changes the main screen makes to the configuration, and the links it opens.

import { call } from "../bridge/bridge";
import type { Config } from "../bridge/types";
import { tError } from "../i18n";
import { openableUrl } from "../logic/links";
import { config } from "../stores/boot";
import { toast } from "../stores/toasts";

// Saves the whole configuration with one section changed; the page takes it over once saved.
async function saveUi(change: Partial<Config["ui"]>): Promise<void> {
  const current = config.value;
  if (!current) return;
  const next: Config = { ...current, ui: { ...current.ui, ...change } };
  try {
    await call("save_config", { config: next });
    config.value = next;
  } catch (e) {
    toast(tError(e), "error");
  }
}

export const setLanguage = (lang: "ru" | "en"): Promise<void> => saveUi({ lang });
export const setClient = (client: string): Promise<void> => saveUi({ client });

export function openUrl(url: string | null | undefined): void {
  const target = openableUrl(url);
  if (!target) return;
  call("open_external", { url: target }).catch((e: unknown) => toast(tError(e), "error"));
}

export const minimizeWindow = (): void => {
  call("window_minimize").catch(() => undefined);
};
export const closeWindow = (): void => {
  call("window_close").catch(() => undefined);
};
