// The launch profiles the player chooses between: the enabled ones, "x64" first, with their
// display labels.

import type { Profile } from "../bridge/types";
import { localized } from "../i18n/text";
import type { Texts } from "./texts";

export function enabledProfiles(profiles: readonly Profile[]): Profile[] {
  const on = profiles.filter((p) => p.enabled);
  return [...on.filter((p) => p.id === "x64"), ...on.filter((p) => p.id !== "x64")];
}

// The configured profile when it is enabled, else the first enabled one.
export function activeProfile(profiles: readonly Profile[], client: string): Profile | null {
  const on = enabledProfiles(profiles);
  return on.find((p) => p.id === client) ?? on[0] ?? null;
}

export interface ProfileLabel {
  main: string;
  // The text of a final "(…)", shown in small type.
  small?: string;
}

export function profileLabel(profile: Profile, x: Texts): ProfileLabel {
  const text =
    profile.id === "x64" || profile.id === "x86"
      ? x.t(`settings.client.${profile.id}`)
      : localized(profile.label, x.lang);
  const m = /^(.*?)\s*\(([^()]*)\)\s*$/.exec(text);
  if (m && m[1]) return { main: m[1], small: m[2] ?? "" };
  return { main: text };
}
