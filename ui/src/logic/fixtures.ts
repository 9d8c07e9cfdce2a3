// Small builders for the rule tables of this folder.

import enJson from "../../i18n/en.json";
import ruJson from "../../i18n/ru.json";
import type { Account, Plan, Progress, RunningClient } from "../bridge/types";
import type { Catalogue } from "../i18n/catalogue";
import { textsFor } from "./texts";
import { IDLE_PROGRESS } from "./update_state";

const shipped: Catalogue = { ru: ruJson, en: enJson };
export const en = textsFor(shipped, "en");
export const ru = textsFor(shipped, "ru");

export const progress = (over: Partial<Progress>): Progress => ({ ...IDLE_PROGRESS, ...over });

export const plan = (over: Partial<Plan> = {}): Plan => ({
  upToDate: true,
  version: "1.4.2",
  localVersion: "1.4.1",
  files: 0,
  bytes: 0,
  bytesHuman: "0 B",
  delete: 0,
  notes: "",
  required: false,
  launcher: null,
  sample: [],
  releasePending: false,
  overlayFiles: 0,
  ...over,
});

export const pending = (over: Partial<Plan> = {}): Plan =>
  plan({
    upToDate: false,
    files: 12,
    bytes: 3 << 20,
    bytesHuman: "3.0 MB",
    releasePending: true,
    ...over,
  });

export const account = (id: string, over: Partial<Account> = {}): Account => ({
  id,
  login: `login-${id}`,
  nick: "",
  note: "",
  profile: "",
  class: "",
  signedIn: true,
  lastUsed: 0,
  ...over,
});

export const client = (pid: number, accountId = "", over: Partial<RunningClient> = {}) => ({
  pid,
  account: accountId,
  login: accountId ? `login-${accountId}` : "",
  nick: "",
  ...over,
});
