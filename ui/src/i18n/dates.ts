// The server opening date of "err.auth.notOpenAt": "DD.MM HH:MM" in words.

import type { Lang } from "./catalogue";

const MONTHS: Record<Lang, readonly string[]> = {
  ru: [
    "января",
    "февраля",
    "марта",
    "апреля",
    "мая",
    "июня",
    "июля",
    "августа",
    "сентября",
    "октября",
    "ноября",
    "декабря",
  ],
  en: [
    "January",
    "February",
    "March",
    "April",
    "May",
    "June",
    "July",
    "August",
    "September",
    "October",
    "November",
    "December",
  ],
};

// Day and month of one or two digits, one blank, hours of one or two digits, ":" and two-digit
// minutes, white space around ignored. Any other form, or a month outside 1..12, comes back as it
// was given.
export function openingDate(text: string, lang: Lang): string {
  const m = /^(\d{1,2})\.(\d{1,2}) (\d{1,2}:\d{2})$/.exec(text.trim());
  if (!m) return text;
  const day = Number(m[1]);
  const month = Number(m[2]);
  const time = m[3] ?? "";
  const name = MONTHS[lang][month - 1];
  if (name === undefined || month < 1) return text;
  return lang === "ru" ? `${day} ${name} в ${time}` : `${name} ${day} at ${time}`;
}
