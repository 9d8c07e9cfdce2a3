// Small text helpers of the page: localized values, sizes, durations, numbers and counts in words,
// and the shortening of file paths for the status line.

import type { Lang } from "./catalogue";

// A display text of the content feed or the configuration: one string for every language, or an
// object from language code to text.
export type Localized = string | Readonly<Record<string, string>>;

// A string is itself; an object gives the current language's entry, else "ru", else "en", else its
// first value, else "".
export function localized(value: Localized | null | undefined, lang: string): string {
  if (typeof value === "string") return value;
  if (value === null || typeof value !== "object") return "";
  for (const code of [lang, "ru", "en"]) {
    const text = value[code];
    if (typeof text === "string") return text;
  }
  const first = Object.values(value).find((v) => typeof v === "string");
  return first ?? "";
}

const UNITS = ["KB", "MB", "GB", "TB"] as const;

// Bytes as "B" without decimals, or in KB..TB by steps of 1024 with one decimal. Zero, negative
// or not a number gives "0 B".
export function humanSize(bytes: unknown): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes <= 0) return "0 B";
  if (bytes < 1024) return `${Math.floor(bytes)} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(1)} ${UNITS[unit]}`;
}

const two = (n: number): string => String(n).padStart(2, "0");

// Whole seconds as "M:SS" below one hour and "H:MM:SS" from one hour on; "" for zero or less.
export function humanDuration(seconds: unknown): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds)) return "";
  const total = Math.floor(seconds);
  if (total <= 0) return "";
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

// Digits grouped by threes as the "ru-RU" (no-break space) and "en-GB" (comma) locales write them.
export function groupNumber(n: number, lang: Lang): string {
  const sign = n < 0 ? "-" : "";
  const digits = String(Math.trunc(Math.abs(n)));
  const sep = lang === "en" ? "," : "\u00a0";
  return sign + digits.replace(/\B(?=(\d{3})+(?!\d))/g, sep);
}

export type Noun = "files" | "players" | "clients" | "windows";

const WORDS: Record<Noun, { ru: readonly [string, string, string]; en: readonly [string, string] }> =
  {
    files: { ru: ["файл", "файла", "файлов"], en: ["file", "files"] },
    players: { ru: ["игрок", "игрока", "игроков"], en: ["player", "players"] },
    clients: { ru: ["клиент", "клиента", "клиентов"], en: ["client", "clients"] },
    windows: { ru: ["окно", "окна", "окон"], en: ["window", "windows"] },
  };

// The grouped number, a blank and the noun in the form the number takes.
export function countWords(n: number, noun: Noun, lang: Lang): string {
  const words = WORDS[noun];
  const abs = Math.trunc(Math.abs(n));
  let word: string;
  if (lang === "en") {
    word = abs === 1 ? words.en[0] : words.en[1];
  } else {
    const last = abs % 10;
    const lastTwo = abs % 100;
    if (last === 1 && lastTwo !== 11) word = words.ru[0];
    else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) word = words.ru[1];
    else word = words.ru[2];
  }
  return `${groupNumber(n, lang)} ${word}`;
}

const MAX_FILE = 44;

// A path for the status line, at most 44 characters: a longer one keeps its last component,
// as "…" and the last 43 characters when that component alone has 40 or more, else as the first
// component, "/…/" and the last component.
export function shortFile(path: string): string {
  const chars = Array.from(path);
  if (chars.length <= MAX_FILE) return path;
  const parts = path.split(/[\\/]/).filter((p) => p !== "");
  const last = parts[parts.length - 1] ?? "";
  const lastChars = Array.from(last);
  if (lastChars.length >= 40 || parts.length < 2) {
    return "…" + chars.slice(chars.length - (MAX_FILE - 1)).join("");
  }
  return `${parts[0]}/…/${last}`;
}
