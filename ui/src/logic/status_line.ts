// The status line of the bottom bar: the first rule that matches wins.

import type { Plan, Progress } from "../bridge/types";
import { humanDuration, humanSize, shortFile } from "../i18n/text";
import type { Texts } from "./texts";
import { pendingRelease } from "./update_state";

export interface StatusInput {
  bootError: string | null;
  progress: Progress;
  gameFound: boolean;
  plan: Plan | null;
  clientsRunning: number;
  checking: boolean;
}

export interface StatusLine {
  text: string;
  // Speed and time left, joined by " · ".
  detail?: string;
  // A second, smaller line.
  second?: string;
  // The text may be long (a path, an error): show a tooltip when it is cut off.
  tone: "calm" | "busy" | "warn" | "error" | "ok";
}

export function statusLine(s: StatusInput, x: Texts): StatusLine {
  const p = s.progress;
  if (s.bootError !== null) {
    return { text: x.t("status.error", { message: x.tError(s.bootError) }), tone: "error" };
  }
  switch (p.phase) {
    case "scan":
      return {
        text: x.t("status.scanning"),
        tone: "busy",
        ...(p.filesTotal > 0
          ? { second: x.t("status.scanCount", { done: p.filesDone, total: p.filesTotal }) }
          : {}),
      };
    case "download": {
      const parts: string[] = [];
      if (p.speed > 0) parts.push(x.t("status.speed", { speed: humanSize(p.speed) }));
      if (p.eta > 0) parts.push(x.t("status.eta", { time: humanDuration(p.eta) }));
      let second: string | undefined;
      if (p.detail) second = x.tError(p.detail);
      else if (p.filesTotal > 1) {
        second = x.t("status.fileCount", {
          done: Math.min(p.filesDone + 1, p.filesTotal),
          total: p.filesTotal,
        });
      }
      return {
        text: p.file
          ? x.t("status.downloading", { file: shortFile(p.file) })
          : x.t("status.checking"),
        tone: "busy",
        ...(parts.length > 0 ? { detail: parts.join(" · ") } : {}),
        ...(second !== undefined ? { second } : {}),
      };
    }
    case "apply":
      return { text: x.t("status.applying"), tone: "busy" };
    case "cancelled":
      return { text: x.t("status.cancelled"), tone: "warn" };
    case "error":
      return {
        text: x.t("status.error", {
          message: p.detail ? x.tError(p.detail) : x.t("common.unknown"),
        }),
        tone: "error",
      };
    default:
      break;
  }
  if (!s.gameFound) return { text: x.t("status.noGameShort"), tone: "warn" };
  if (s.plan && pendingRelease(s.plan)) {
    const values = { files: x.tCount(s.plan.files, "files"), size: s.plan.bytesHuman };
    return s.plan.required
      ? { text: x.t("status.updateRequiredShort", values), tone: "warn" }
      : { text: x.t("status.updateFoundShort", values), tone: "warn" };
  }
  if (s.clientsRunning > 0) {
    return { text: x.t("status.inGame", { n: x.tCount(s.clientsRunning, "windows") }), tone: "ok" };
  }
  if (s.checking) return { text: x.t("status.checking"), tone: "busy" };
  if (s.plan?.upToDate || p.phase === "done") return { text: x.t("status.upToDate"), tone: "ok" };
  return { text: x.t("status.idle"), tone: "calm" };
}
