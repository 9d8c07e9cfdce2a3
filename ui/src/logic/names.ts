// How a running client is named in the stop dialogs.

import type { Texts } from "./texts";

// The nick followed by the login in parentheses when both are set and differ, else whichever is
// set, else "stop.unknownName".
export function clientName(c: { nick: string; login: string }, x: Texts): string {
  const nick = c.nick.trim();
  const login = c.login.trim();
  if (nick && login && nick !== login) return `${nick} (${login})`;
  return nick || login || x.t("stop.unknownName");
}
