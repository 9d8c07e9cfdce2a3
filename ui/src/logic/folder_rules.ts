// The folder fields of the install and move dialogs: the folder a browse suggests, what a probe of
// the field means for the player, and when the dialog's main button may act.

import type { Probe } from "../bridge/types";
import type { Values } from "../i18n/catalogue";
import { humanSize } from "../i18n/text";

// Path components, without empty ones: "/a//b/" and "\\a\\b" both give [a, b].
function components(path: string): string[] {
  return path.split(/[\\/]+/).filter((c) => c !== "");
}

// The folder a browse suggests: a folder that holds the game as it is; else the configured folder
// name is added, unless the folder already carries that name (letter case aside).
export function suggestFolder(picked: string, hasClient: boolean, folderName: string): string {
  const name = folderName.trim();
  if (hasClient || name === "") return picked;
  const last = components(picked).pop() ?? "";
  if (last.toLowerCase() === name.toLowerCase()) return picked;
  const sep = picked.includes("\\") && !picked.includes("/") ? "\\" : "/";
  const base = picked.replace(/[\\/]+$/, "");
  return `${base}${sep}${name}`;
}

// Whether `inner` is `outer` or lies below it, comparing components without regard to letter case
// and ignoring trailing separators.
export function liesInside(inner: string, outer: string): boolean {
  const a = components(inner).map((c) => c.toLowerCase());
  const b = components(outer).map((c) => c.toLowerCase());
  if (b.length === 0 || a.length < b.length) return false;
  return b.every((c, i) => a[i] === c);
}

// The probe of one field value: none yet, an answer, or the call's error string.
export interface ProbeState {
  path: string; // the trimmed value that was probed
  result: Probe | null;
  error: string | null;
}

export type Note =
  { tone: "error" | "warn"; key: string; values?: Values } | { tone: "error"; error: string };

// The probe is usable for the field only when it answered for the field's current value.
export function probeFor(state: ProbeState | null, field: string): ProbeState | null {
  return state !== null && state.path === field.trim() ? state : null;
}

const lacksSpace = (probe: Probe, need: number): boolean => probe.free > 0 && probe.free < need;

// What the install dialog says under its folder field; `need` is the pending download in bytes.
export function installNotes(state: ProbeState | null, need: number): Note[] {
  if (!state) return [];
  if (state.error !== null) return [{ tone: "error", error: state.error }];
  const probe = state.result;
  if (!probe) return [];
  const notes: Note[] = [];
  if (!probe.writable) notes.push({ tone: "error", key: "install.readOnly" });
  if (lacksSpace(probe, need)) {
    notes.push({
      tone: "error",
      key: "install.noSpace",
      values: { need: humanSize(need), free: humanSize(probe.free) },
    });
  }
  if (probe.exists && !probe.empty && !probe.hasClient) {
    notes.push({ tone: "warn", key: "install.occupied" });
  }
  return notes;
}

// The install button acts on a folder whose probe answered: writable, with room for the download.
export function installReady(state: ProbeState | null, field: string, need: number): boolean {
  const probe = probeFor(state, field)?.result;
  if (field.trim() === "" || !probe) return false;
  return probe.writable && !lacksSpace(probe, need);
}

// Why the move cannot start, or null when it can. Running clients block it whatever the field
// holds; an empty field or a probe still under way block it without a word.
export function moveBlock(
  state: ProbeState | null,
  field: string,
  clientsRunning: boolean,
): Note | null | "wait" {
  if (clientsRunning) return { tone: "error", key: "move.closeGame" };
  const current = probeFor(state, field);
  if (field.trim() === "" || !current) return "wait";
  if (current.error !== null) return { tone: "error", error: current.error };
  const probe = current.result;
  if (!probe) return "wait";
  if (!probe.writable) return { tone: "error", key: "install.readOnly" };
  if (probe.exists && !probe.empty) return { tone: "error", error: "err.dirNotEmpty" };
  return null;
}
