// Small rules of the settings dialog: the speed-limit field, the connection route's label and the
// product site as shown.

import type { Values } from "../i18n/catalogue";

// The speed limit a typed text stands for, in KB/s: a whole number, and 0 for anything that is
// not a number or is negative.
export function speedLimitOf(text: string): number {
  const trimmed = text.trim();
  if (!/^\+?\d+(\.\d*)?$/.test(trimmed)) return 0;
  const value = Math.floor(Number(trimmed));
  return Number.isSafeInteger(value) ? value : 0;
}

// The label of the connection route in use: a known route by name, another id as it is, none as
// "via DNS".
export function routeLabel(route: string): { key: string; values?: Values } | { text: string } {
  if (route === "eu") return { key: "about.route.eu" };
  if (route === "ru") return { key: "about.route.ru" };
  if (route === "") return { key: "about.route.dns" };
  return { text: route };
}

// The site address as shown: without its scheme and its final slash.
export const siteLabel = (url: string): string =>
  url
    .trim()
    .replace(/^[a-z][a-z0-9+.-]*:\/\//i, "")
    .replace(/\/$/, "");
