// What a player sees and does on the main screen, in the words of the scenarios: thin helpers
// over the harness's WebDriver session.

import type { Session } from "../harness";

export const sel = {
  status: "[data-testid=status-text]",
  statusSecond: "[data-testid=status-second]",
  play: "[data-testid=play-button]",
  verify: "[data-testid=verify-button]",
  cancel: "[data-testid=cancel-button]",
  stopAll: "[data-testid=stop-all-button]",
  rows: "[data-testid=account-row]",
  toast: "[data-testid=toast]",
  dialog: "[role=dialog]",
  confirm: "[data-testid=dialog-confirm]",
  hero: "[data-testid=hero]",
  leftLabel: "[data-testid=left-label]",
  bar: "[data-testid=progress-bar]",
} as const;

const TIMEOUT = { timeoutMs: 30_000 };

// Reads what the page shows by CSS selector: text content of every match (trimmed).
export function texts(s: Session, css: string): Promise<string[]> {
  return s.execute<string[]>(
    "return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());",
    css,
  );
}

export async function exists(s: Session, css: string): Promise<boolean> {
  return (await texts(s, css)).length > 0;
}

export async function statusText(s: Session): Promise<string> {
  return (await texts(s, sel.status))[0] ?? "";
}

export function waitForStatus(s: Session, wanted: string | RegExp): Promise<string> {
  return s.waitFor(
    `the status line to read ${String(wanted)}`,
    async () => {
      const text = await statusText(s);
      return (typeof wanted === "string" ? text === wanted : wanted.test(text)) ? text : false;
    },
    TIMEOUT,
  );
}

export function waitForToast(s: Session, wanted: string): Promise<true> {
  return s.waitFor(
    `a toast "${wanted}"`,
    async () => (await texts(s, sel.toast)).includes(wanted) || false,
    TIMEOUT,
  );
}

export function waitFor(s: Session, what: string, css: string, present = true): Promise<true> {
  return s.waitFor(what, async () => (await exists(s, css)) === present || false, TIMEOUT);
}

export interface PlayState {
  label: string;
  action: string;
  disabled: boolean;
}

export function playButton(s: Session): Promise<PlayState> {
  return s.execute<PlayState>(
    `const b = document.querySelector(arguments[0]);
    return { label: b.textContent.trim(), action: b.dataset.action, disabled: b.disabled };`,
    sel.play,
  );
}

// The account rows in order: login, second line, selected, playing.
export interface Row {
  id: string;
  login: string;
  second: string;
  selected: boolean;
  playing: boolean;
}

export function rows(s: Session): Promise<Row[]> {
  return s.execute<Row[]>(
    `return [...document.querySelectorAll(arguments[0])].map((r) => ({
      id: r.dataset.account,
      login: r.querySelector(".row-login").textContent.trim(),
      second: r.querySelector(".row-second").textContent.trim(),
      selected: r.getAttribute("aria-selected") === "true",
      playing: r.classList.contains("playing"),
    }));`,
    sel.rows,
  );
}

// A click with Ctrl held, as a player picks a second account.
export async function ctrlClick(s: Session, css: string): Promise<void> {
  await s.execute<null>(
    `document.querySelector(arguments[0]).dispatchEvent(
      new MouseEvent("click", { bubbles: true, cancelable: true, ctrlKey: true }));`,
    css,
  );
}

export async function pressKey(s: Session, key: string): Promise<void> {
  await s.execute<null>(
    `window.dispatchEvent(new KeyboardEvent("keydown", { key: arguments[0], bubbles: true, cancelable: true }));`,
    key,
  );
}
