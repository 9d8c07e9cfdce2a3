// The account editor's rules: which view it opens in, what the fields accept, how the six code
// boxes take typing and pasting, and where "forgot your password" leads.

import type { Account, Role } from "../bridge/types";

export const LIMITS = {
  login: 20,
  password: 20,
  backupCode: 16,
  codeDigits: 6,
} as const;

export type EditorView = "signIn" | "code" | "character";

// A challenge opens the code view, a signed-in account its characters, anything else the sign-in.
export function startView(account: Account | null, hasChallenge: boolean): EditorView {
  if (hasChallenge) return "code";
  if (account?.signedIn) return "character";
  return "signIn";
}

// What a text field keeps of what was typed or pasted: at most `limit` characters (code points,
// so a pasted emoji is not cut in half).
export function limitField(text: string, limit: number): string {
  const chars = [...text];
  return chars.length <= limit ? text : chars.slice(0, limit).join("");
}

export interface SignInErrors {
  login?: "auth.needLogin";
  password?: "auth.needPassword";
}

// The errors shown under the fields before anything is sent; none means the form may go out.
export function signInErrors(login: string, password: string): SignInErrors {
  const errors: SignInErrors = {};
  if (login.trim() === "") errors.login = "auth.needLogin";
  if (password === "") errors.password = "auth.needPassword";
  return errors;
}

// A backup code as the server wants it: without the spaces and hyphens people type for reading.
export const cleanBackupCode = (text: string): string => text.replace(/[\s-]/g, "");

export interface CodeBoxes {
  digits: string[]; // six entries, "" for an empty box
  focus: number; // the box that takes the next digit
}

export const emptyBoxes = (): CodeBoxes => ({
  digits: Array<string>(LIMITS.codeDigits).fill(""),
  focus: 0,
});

// Text typed or pasted into box `at`. Anything but digits is dropped; the digits fill the boxes
// from `at` on, and a paste of a whole code (six digits or more) fills every box from the first.
export function typeIntoBoxes(boxes: CodeBoxes, at: number, text: string): CodeBoxes {
  const typed = text.replace(/\D/g, "");
  if (typed === "") return boxes;
  const digits = [...boxes.digits];
  const start = typed.length >= LIMITS.codeDigits ? 0 : Math.min(Math.max(at, 0), digits.length);
  let i = start;
  for (const d of typed) {
    if (i >= digits.length) break;
    digits[i] = d;
    i += 1;
  }
  return { digits, focus: Math.min(i, digits.length - 1) };
}

// Backspace in box `at`: clears it, or when it is empty already, the one before it.
export function eraseBox(boxes: CodeBoxes, at: number): CodeBoxes {
  const digits = [...boxes.digits];
  const target = digits[at] !== "" ? at : Math.max(at - 1, 0);
  digits[target] = "";
  return { digits, focus: target };
}

// The whole code once every box holds a digit, else null.
export function completeCode(boxes: CodeBoxes): string | null {
  return boxes.digits.every((d) => /^\d$/.test(d)) ? boxes.digits.join("") : null;
}

// The password recovery page: the registration address with its final "register" (and a slash
// after it) made "recover"; none when there is no such address.
export function recoveryUrl(registerUrl: string): string | null {
  const url = registerUrl.trim();
  const m = /^(.+)register\/?$/.exec(url);
  return m ? `${m[1]}recover` : null;
}

// The account a save or a code confirmed: by id for an existing one, else by the login (the
// server may spell it in other letter case).
export function savedAccount(
  list: readonly Account[],
  id: string,
  login: string,
): Account | undefined {
  if (id !== "") return list.find((a) => a.id === id);
  const wanted = login.trim();
  return (
    list.find((a) => a.login === wanted) ??
    list.find((a) => a.login.toLowerCase() === wanted.toLowerCase())
  );
}

export interface CharacterChoice {
  nick: string;
  cls: string;
  // The stored character is gone from the account: its old name, for the warning.
  missing: string | null;
}

// The character first chosen when the list arrives: the stored one when it is still there, else
// none, with a warning when a stored name no longer exists.
export function initialCharacter(account: Account, roles: readonly Role[]): CharacterChoice {
  const nick = account.nick.trim();
  if (nick === "") return { nick: "", cls: "", missing: null };
  const role = roles.find((r) => r.name === nick);
  if (role) return { nick: role.name, cls: role.class, missing: null };
  return { nick: "", cls: "", missing: nick };
}
