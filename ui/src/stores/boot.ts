// What `bootstrap` told the page, and the configuration as last saved.

import { computed, signal } from "@preact/signals";
import type { Boot, Config } from "../bridge/types";

export const boot = signal<Boot | null>(null);
// The formatted-later error of a failed `bootstrap`: the page then shows only this.
export const bootError = signal<string | null>(null);
export const config = signal<Config | null>(null);

export const gameFound = computed(() => boot.value?.gameFound ?? false);
export const manifestUrl = computed(() => (config.value?.server.manifestUrl ?? "").trim());
export const reduceMotion = computed(() => config.value?.ui.reduceMotion ?? false);
