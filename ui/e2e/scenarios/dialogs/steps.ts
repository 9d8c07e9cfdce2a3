// What the dialog scenarios share: steering the fixture account site, and a player's hands and
// eyes in the dialogs (thin helpers over the harness's WebDriver session).

import { readFile } from "node:fs/promises";
import { request } from "node:https";
import type { Session, World } from "../../harness";

const TIMEOUT = { timeoutMs: 30_000 };

// Posts a control message to the fixture account server (its /fixture/ paths), over TLS with the
// world's test CA.
export async function steerSite(world: World, path: string, body: object): Promise<void> {
  const ca = await readFile(world.accountServer.caFile);
  const url = new URL(path, world.accountServer.origin);
  const text = JSON.stringify(body);
  await new Promise<void>((resolve, reject) => {
    const req = request(
      url,
      { method: "POST", ca, headers: { "Content-Type": "application/json" } },
      (res) => {
        res.resume();
        res.on("end", () =>
          res.statusCode === 204
            ? resolve()
            : reject(new Error(`${path} answered ${String(res.statusCode)}`)),
        );
      },
    );
    req.on("error", reject);
    req.end(text);
  });
}

export function texts(s: Session, css: string): Promise<string[]> {
  return s.execute<string[]>(
    "return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());",
    css,
  );
}

export async function textOf(s: Session, css: string): Promise<string> {
  return (await texts(s, css))[0] ?? "";
}

export function waitForText(s: Session, css: string, wanted: string | RegExp): Promise<string> {
  return s.waitFor(
    `${css} to read ${String(wanted)}`,
    async () => {
      const text = await textOf(s, css);
      return (typeof wanted === "string" ? text === wanted : wanted.test(text)) ? text : false;
    },
    TIMEOUT,
  );
}

export function waitFor(s: Session, css: string, present = true): Promise<true> {
  return s.waitFor(
    `${css} to be ${present ? "shown" : "gone"}`,
    async () => (await texts(s, css)).length > 0 === present || false,
    TIMEOUT,
  );
}

export function waitForToast(s: Session, wanted: string): Promise<true> {
  return s.waitFor(
    `a toast "${wanted}"`,
    async () => (await texts(s, "[data-testid=toast]")).includes(wanted) || false,
    TIMEOUT,
  );
}

// Replaces a field's text the way a player does: select all, type.
export async function fill(s: Session, css: string, text: string): Promise<void> {
  await s.execute<null>(
    `const e = document.querySelector(arguments[0]); e.focus(); e.select(); return null;`,
    css,
  );
  await s.type(css, text === "" ? "\uE003" : text);
}

export function valueOf(s: Session, css: string): Promise<string> {
  return s.execute<string>("return document.querySelector(arguments[0]).value;", css);
}

// Types a six-digit code, one box at a time.
export async function typeCode(s: Session, code: string): Promise<void> {
  const boxes = await s.findAll("[data-testid=code-digit]");
  for (const [i, digit] of [...code].entries()) {
    const box = boxes[i];
    if (!box) throw new Error("fewer than six code boxes");
    await s.type(box, digit);
  }
}

// Sets a range input and lets the page hear it, as a drag of its knob would.
export function slide(s: Session, css: string, value: number): Promise<null> {
  return s.execute<null>(
    `const e = document.querySelector(arguments[0]);
     e.value = String(arguments[1]);
     e.dispatchEvent(new Event("input", { bubbles: true }));
     return null;`,
    css,
    value,
  );
}

export const pressEscape = (s: Session): Promise<null> =>
  s.execute<null>(
    `window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
     return null;`,
  );

// A screenshot once the page has painted what the last step changed (two frames later).
export async function shot(s: Session, state: string): Promise<void> {
  await s.executeAsync<null>(
    `const done = arguments[arguments.length - 1];
     requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(null), 350)));`,
  );
  await s.screenshot(state);
}
