// The graphics pane's rules: the overall-quality presets, the level pips and their names, the
// renderer choice and the resolution list.

import type { GameSettings } from "../bridge/types";

export const QUALITY_WORDS = [
  "quality.off",
  "quality.low",
  "quality.medium",
  "quality.high",
  "quality.max",
] as const;

type PresetFields = Pick<
  GameSettings,
  | "sight"
  | "shadow"
  | "waterEffect"
  | "treeDetail"
  | "grassDetail"
  | "cloudDetail"
  | "texDetail"
  | "simpleTerrain"
  | "fullGlow"
  | "sunFlare"
  | "spaceWarp"
>;

// What each overall-quality level sets, from level 0 to 4.
export const PRESETS: readonly PresetFields[] = [
  { sight: 1, shadow: 0, waterEffect: 0, treeDetail: 1, grassDetail: 0, cloudDetail: 0, texDetail: 2, simpleTerrain: true, fullGlow: false, sunFlare: false, spaceWarp: false }, // prettier-ignore
  { sight: 2, shadow: 0, waterEffect: 1, treeDetail: 2, grassDetail: 1, cloudDetail: 1, texDetail: 1, simpleTerrain: true, fullGlow: false, sunFlare: false, spaceWarp: false }, // prettier-ignore
  { sight: 2, shadow: 1, waterEffect: 2, treeDetail: 3, grassDetail: 2, cloudDetail: 2, texDetail: 1, simpleTerrain: false, fullGlow: true, sunFlare: false, spaceWarp: false }, // prettier-ignore
  { sight: 3, shadow: 1, waterEffect: 3, treeDetail: 3, grassDetail: 3, cloudDetail: 3, texDetail: 0, simpleTerrain: false, fullGlow: true, sunFlare: true, spaceWarp: false }, // prettier-ignore
  { sight: 4, shadow: 2, waterEffect: 4, treeDetail: 4, grassDetail: 4, cloudDetail: 4, texDetail: 0, simpleTerrain: false, fullGlow: true, sunFlare: true, spaceWarp: true }, // prettier-ignore
];

const clampInt = (value: number, min: number, max: number): number =>
  Math.min(Math.max(Math.round(Number.isFinite(value) ? value : min), min), max);

// The settings with the overall quality set to `level` and every field that level decides.
export function applyPreset(settings: GameSettings, level: number): GameSettings {
  const at = clampInt(level, 0, PRESETS.length - 1);
  return { ...settings, level: at, ...PRESETS[at] };
}

export type PipField =
  "sight" | "shadow" | "waterEffect" | "treeDetail" | "grassDetail" | "cloudDetail" | "texDetail";

// The level pips in the order shown, with their label and their highest pip.
export const PIPS: readonly { field: PipField; label: string; max: number }[] = [
  { field: "sight", label: "settings.sight", max: 4 },
  { field: "shadow", label: "settings.shadow", max: 2 },
  { field: "waterEffect", label: "settings.water", max: 4 },
  { field: "treeDetail", label: "settings.trees", max: 4 },
  { field: "grassDetail", label: "settings.grass", max: 4 },
  { field: "cloudDetail", label: "settings.clouds", max: 4 },
  { field: "texDetail", label: "settings.textures", max: 2 },
];

// The pip a field shows. Textures count the other way in the file (0 is the finest), so the pip
// is 2 minus the value, capped, and the finest textures are the highest pip.
export function pipOf(settings: GameSettings, field: PipField, max: number): number {
  if (field === "texDetail") return 2 - clampInt(settings.texDetail, 0, 2);
  return clampInt(settings[field], 0, max);
}

// The settings with a field set from its pip.
export function withPip(
  settings: GameSettings,
  field: PipField,
  max: number,
  pip: number,
): GameSettings {
  const at = clampInt(pip, 0, max);
  return { ...settings, [field]: field === "texDetail" ? 2 - at : at };
}

// The quality word of a pip: the word whose position is the pip's share of its maximum on the
// scale of five words.
export function pipWord(pip: number, max: number): (typeof QUALITY_WORDS)[number] {
  const at = max > 0 ? Math.round((clampInt(pip, 0, max) / max) * 4) : 0;
  return QUALITY_WORDS[at] ?? "quality.off";
}

// The renderers offered and the one shown: Vulkan only where it is available, DirectX 9 otherwise
// whatever the configuration holds.
export function rendererChoice(
  configured: string,
  vulkan: boolean,
): { offered: ("dx9" | "vulkan")[]; shown: "dx9" | "vulkan" } {
  if (!vulkan) return { offered: ["dx9"], shown: "dx9" };
  return { offered: ["dx9", "vulkan"], shown: configured === "dx9" ? "dx9" : "vulkan" };
}

// The resolutions to choose from: the list, or the current one alone when the list is empty.
export function resolutionChoices(
  list: readonly (readonly [number, number])[],
  current: readonly [number, number],
): [number, number][] {
  if (list.length === 0) return [[current[0], current[1]]];
  return list.map(([w, h]) => [w, h]);
}

export const resolutionLabel = ([w, h]: readonly [number, number]): string => `${w} × ${h}`;

// A 0..100 slider value.
export const percentValue = (value: number): number => clampInt(value, 0, 100);
