// The shipped dictionaries and the text functions bound to the page's current language.

import { computed } from "@preact/signals";
import enJson from "../../i18n/en.json";
import ruJson from "../../i18n/ru.json";
import { config } from "../stores/boot";
import { formatError, langOf, lookup, type Catalogue, type Lang, type Values } from "./catalogue";
import { countWords, localized, type Localized, type Noun } from "./text";

export const catalogue: Catalogue = { ru: ruJson, en: enJson };

// The configuration's `ui.lang`; an unknown code reads as Russian.
export const lang = computed<Lang>(() => langOf(config.value?.ui.lang));

export const t = (key: string, values?: Values): string =>
  lookup(catalogue, lang.value, key, values);
export const tError = (error: unknown): string => formatError(catalogue, lang.value, error);
export const tCount = (n: number, noun: Noun): string => countWords(n, noun, lang.value);
export const tLocal = (value: Localized | null | undefined): string =>
  localized(value, config.value?.ui.lang ?? "ru");
