import { describe, expect, it } from "vitest";
import type { GameSettings } from "../bridge/types";
import {
  applyPreset,
  pipOf,
  pipWord,
  rendererChoice,
  resolutionChoices,
  resolutionLabel,
  withPip,
} from "./graphics";

const base: GameSettings = {
  available: true,
  path: "/g/tidal/userdata/systemsettings.ini",
  width: 1920,
  height: 1080,
  fullScreen: false,
  wideScreen: false,
  verticalSync: false,
  gamma: 51,
  level: 3,
  sight: 3,
  shadow: 0,
  waterEffect: 2,
  treeDetail: 3,
  grassDetail: 3,
  cloudDetail: 3,
  texDetail: 0,
  simpleTerrain: false,
  fullGlow: false,
  spaceWarp: false,
  sunFlare: false,
  scaleUi: 7,
  soundVol: 1,
  musicVol: 1,
};

describe("overall quality presets", () => {
  // level: sight shadow water tree grass cloud tex | simpleTerrain fullGlow sunFlare spaceWarp
  it.each([
    [0, "1 0 0 1 0 0 2", "1 0 0 0"],
    [1, "2 0 1 2 1 1 1", "1 0 0 0"],
    [2, "2 1 2 3 2 2 1", "0 1 0 0"],
    [3, "3 1 3 3 3 3 0", "0 1 1 0"],
    [4, "4 2 4 4 4 4 0", "0 1 1 1"],
  ])("level %i", (level, levels, flags) => {
    const s = applyPreset(base, level);
    const got = [s.sight, s.shadow, s.waterEffect, s.treeDetail, s.grassDetail, s.cloudDetail];
    expect([...got, s.texDetail].join(" ")).toBe(levels);
    expect([s.simpleTerrain, s.fullGlow, s.sunFlare, s.spaceWarp].map(Number).join(" ")).toBe(
      flags,
    );
    expect(s.level).toBe(level);
    // What no preset decides stays as it was.
    expect([s.width, s.gamma, s.scaleUi, s.soundVol]).toEqual([1920, 51, 7, 1]);
  });

  it("a level out of range is held to the scale", () => {
    expect(applyPreset(base, 9).level).toBe(4);
    expect(applyPreset(base, -2).level).toBe(0);
  });
});

describe("level pips", () => {
  it("textures count the other way: preset 0 shows the lowest pip", () => {
    const low = applyPreset(base, 0);
    expect(low.texDetail).toBe(2);
    expect(pipOf(low, "texDetail", 2)).toBe(0);
    expect(pipOf(applyPreset(base, 4), "texDetail", 2)).toBe(2);
    // A value beyond the scale is capped before it is turned.
    expect(pipOf({ ...base, texDetail: 5 }, "texDetail", 2)).toBe(0);
    expect(withPip(base, "texDetail", 2, 2).texDetail).toBe(0);
    expect(withPip(base, "texDetail", 2, 0).texDetail).toBe(2);
  });

  it("other fields show their value within their scale", () => {
    expect(pipOf({ ...base, shadow: 7 }, "shadow", 2)).toBe(2);
    expect(withPip(base, "sight", 4, 1).sight).toBe(1);
  });

  it.each([
    { pip: 0, max: 4, word: "quality.off" },
    { pip: 2, max: 4, word: "quality.medium" },
    { pip: 4, max: 4, word: "quality.max" },
    { pip: 0, max: 2, word: "quality.off" },
    { pip: 1, max: 2, word: "quality.medium" },
    { pip: 2, max: 2, word: "quality.max" },
  ])("pip $pip of $max is $word", ({ pip, max, word }) => {
    expect(pipWord(pip, max)).toBe(word);
  });
});

describe("renderer and resolution", () => {
  it.each([
    { configured: "vulkan", vulkan: true, offered: ["dx9", "vulkan"], shown: "vulkan" },
    { configured: "dx9", vulkan: true, offered: ["dx9", "vulkan"], shown: "dx9" },
    { configured: "vulkan", vulkan: false, offered: ["dx9"], shown: "dx9" },
  ])("$configured with Vulkan $vulkan", ({ configured, vulkan, offered, shown }) => {
    expect(rendererChoice(configured, vulkan)).toEqual({ offered, shown });
  });

  it("an empty list offers the current resolution alone", () => {
    expect(resolutionChoices([], [1366, 768])).toEqual([[1366, 768]]);
    expect(
      resolutionChoices(
        [
          [1024, 768],
          [1920, 1080],
        ],
        [1920, 1080],
      ),
    ).toHaveLength(2);
    expect(resolutionLabel([2560, 1440])).toBe("2560 × 1440");
  });
});
