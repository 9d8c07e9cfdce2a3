// The message catalogue's page side: look-up with fall-back, named placeholders and the
// formatting of error strings ("err.key|arg1|arg2"). The dictionaries are the same files the
// native side embeds, so a text reads the same in the window and on a terminal.

import { openingDate } from "./dates";

export type Lang = "ru" | "en";
export type Dictionary = Readonly<Record<string, string>>;
export interface Catalogue {
  readonly ru: Dictionary;
  readonly en: Dictionary;
}
export type Values = Readonly<Record<string, string | number>>;

// "en" selects English; any other code ("ru", "", "de") selects Russian.
export function langOf(code: string | undefined | null): Lang {
  return code === "en" ? "en" : "ru";
}

const own = (dict: Dictionary, key: string): string | undefined =>
  Object.prototype.hasOwnProperty.call(dict, key) ? dict[key] : undefined;

// The text of `key` in `lang`, else in Russian, with the language it was found in.
function resolve(cat: Catalogue, lang: Lang, key: string): { text: string; lang: Lang } | null {
  const first = own(cat[lang], key);
  if (first !== undefined) return { text: first, lang };
  const ru = own(cat.ru, key);
  return ru !== undefined ? { text: ru, lang: "ru" } : null;
}

// Replaces every "{name}" that has a value, in one pass: text that came from a value is never
// scanned again, and placeholders without a value stay as they are.
export function fillPlaceholders(text: string, values: Values = {}): string {
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

// The text of `key` with its placeholders filled; the key itself when no dictionary has it.
export function lookup(cat: Catalogue, lang: Lang, key: string, values?: Values): string {
  const found = resolve(cat, lang, key);
  return found ? fillPlaceholders(found.text, values) : key;
}

// Any rejection value as text: a string as it is, an Error's message, else its plain form.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error === null || error === undefined) return "";
  if (typeof error === "object") {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string") return message;
    try {
      return JSON.stringify(error);
    } catch {
      return String(error);
    }
  }
  return String(error);
}

// Turns an error string into a message. Only keys beginning "err." or "detail." are looked up;
// any other text (a system message) is shown unchanged, and so is the whole string when its key
// has no text anywhere. The first argument of "err.auth.notOpenAt" becomes a date in words, in
// the language of the text it goes into.
export function formatError(cat: Catalogue, lang: Lang, error: unknown): string {
  const raw = errorText(error);
  const [key = "", ...args] = raw.split("|");
  if (!key.startsWith("err.") && !key.startsWith("detail.")) return raw;
  const found = resolve(cat, lang, key);
  if (!found) return raw;
  const values: Record<string, string> = {};
  args.forEach((arg, i) => {
    values[`a${i + 1}`] = arg;
  });
  if (key === "err.auth.notOpenAt" && values.a1 !== undefined) {
    values.a1 = openingDate(values.a1, found.lang);
  }
  return fillPlaceholders(found.text, values);
}
