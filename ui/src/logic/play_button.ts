// The play button: its label, what a click does, when it is disabled and its tooltip.

import type { Account, Plan, RunningClient } from "../bridge/types";
import type { Texts } from "./texts";
import { pendingRelease, requiredPending } from "./update_state";

export type PlayAction = "update" | "addAccount" | "play" | "install";

export interface PlayInput {
  busy: boolean;
  launching: boolean;
  gameFound: boolean;
  plan: Plan | null;
  accounts: readonly Account[];
  selection: readonly string[];
  running: readonly RunningClient[];
}

export interface PlayButton {
  label: string;
  action: PlayAction;
  disabled: boolean;
  hint: string | null;
}

// The selected accounts that have no running client, in selection order.
export function freeToLaunch(
  selection: readonly string[],
  running: readonly RunningClient[],
): string[] {
  const playing = new Set(running.map((c) => c.account).filter((a) => a !== ""));
  return selection.filter((id) => !playing.has(id));
}

export function playButton(s: PlayInput, x: Texts): PlayButton {
  // Without a game the button installs, whatever a check found: the folder is chosen first.
  const offersUpdate = s.gameFound && pendingRelease(s.plan);
  const free = freeToLaunch(s.selection, s.running);

  let label: string;
  if (s.launching) label = x.t("action.starting");
  else if (s.busy && !s.gameFound) label = x.t("action.installing");
  else if (offersUpdate) label = x.t(s.busy ? "action.updating" : "action.update");
  else if (s.gameFound) {
    label = x.t("action.play");
    if (s.selection.length > 1) label += ` · ${s.selection.length}`;
  } else label = x.t("action.install");

  let action: PlayAction;
  if (offersUpdate) action = "update";
  else if (s.gameFound && s.accounts.length === 0) action = "addAccount";
  else if (s.gameFound) action = "play";
  else action = "install";

  let disabled = s.busy || s.launching;
  let hint: string | null = null;
  if (offersUpdate && s.plan) {
    hint = x.t("action.updateHint", {
      files: x.tCount(s.plan.files, "files"),
      size: s.plan.bytesHuman,
    });
  } else if (s.gameFound) {
    if (requiredPending(s.plan)) {
      disabled = true;
      hint = x.t("action.updateFirst");
    } else if (s.accounts.length === 0) {
      hint = x.t("action.addAccountFirst");
    } else if (free.length === 0) {
      disabled = true;
      hint = x.t(s.selection.length === 0 ? "action.pickAccount" : "action.alreadyPlaying");
    }
  } else {
    hint = x.t("action.installHint");
  }
  return { label, action, disabled, hint };
}
