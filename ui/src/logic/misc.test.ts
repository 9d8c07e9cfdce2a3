import { describe, expect, it } from "vitest";
import { en, ru } from "./fixtures";
import { kickerParts } from "./kicker";
import { linksThatFit, openableUrl, pictureUrl } from "./links";
import { clientName } from "./names";
import { activeProfile, enabledProfiles, profileLabel } from "./profiles";
import { addToast, shownToasts, type Toast } from "./toasts";
import type { Profile } from "../bridge/types";

describe("client names in the stop dialogs", () => {
  it.each([
    { nick: "Kaya", login: "kaya77", expected: "Kaya (kaya77)" },
    { nick: "same", login: "same", expected: "same" },
    { nick: "", login: "kaya77", expected: "kaya77" },
    { nick: "Kaya", login: "", expected: "Kaya" },
    { nick: "", login: "", expected: "Unknown client" },
  ])("$nick/$login", ({ nick, login, expected }) => {
    expect(clientName({ nick, login }, en)).toBe(expected);
  });
});

describe("toasts", () => {
  it("keeps the last four and shows the last two", () => {
    let list: Toast[] = [];
    for (let id = 1; id <= 6; id++) list = addToast(list, { id, text: `t${id}`, kind: "ok" });
    expect(list.map((t) => t.id)).toEqual([3, 4, 5, 6]);
    expect(shownToasts(list).map((t) => t.id)).toEqual([5, 6]);
  });
});

describe("links", () => {
  it.each([
    { name: "all fit", widths: [50, 50, 50], available: 206, expected: 3 },
    { name: "room kept for the menu", widths: [50, 50, 50], available: 205, expected: 1 },
    { name: "two fit beside the menu", widths: [50, 50, 80], available: 230, expected: 2 },
    { name: "none fit", widths: [120], available: 100, expected: 0 },
  ])("$name", ({ widths, available, expected }) => {
    expect(linksThatFit(widths, available, 28, 70)).toBe(expected);
  });

  it.each([
    { url: " # ", expected: null },
    { url: "", expected: null },
    { url: " https://example.org/forum ", expected: "https://example.org/forum" },
  ])("openable $url", ({ url, expected }) => {
    expect(openableUrl(url)).toBe(expected);
  });

  it.each([
    { value: "https://cdn.example/hero.jpg", expected: "https://cdn.example/hero.jpg" },
    { value: "data:image/png;base64,AAAA", expected: "data:image/png;base64,AAAA" },
    {
      value: "/home/ann/Games/Tarvel/launcher/skin/logo #1.png",
      expected: "tarvel-file://local/home/ann/Games/Tarvel/launcher/skin/logo%20%231.png",
    },
    {
      value: "/opt/Игра/bg.webp",
      expected: "tarvel-file://local/opt/%D0%98%D0%B3%D1%80%D0%B0/bg.webp",
    },
    { value: "//evil.example/x.png", expected: null },
    { value: "javascript:alert(1)", expected: null },
    { value: "skin/logo.png", expected: null },
    { value: "  ", expected: null },
  ])("picture $value", ({ value, expected }) => {
    expect(pictureUrl(value)).toBe(expected);
  });
});

describe("hero kicker", () => {
  it("draws separators as dividers and emphasises multipliers", () => {
    expect(kickerParts("Event · x2 drop · 12.05")).toEqual([
      { kind: "text", text: "Event" },
      { kind: "divider" },
      { kind: "strong", text: "x2" },
      { kind: "text", text: " drop" },
      { kind: "divider" },
      { kind: "text", text: "12.05" },
    ]);
    expect(kickerParts("box2 and x1.5")).toEqual([
      { kind: "text", text: "box2 and " },
      { kind: "strong", text: "x1.5" },
    ]);
  });
});

describe("profiles", () => {
  const p = (id: string, enabled = true, label: Profile["label"] = id): Profile => ({
    id,
    label,
    exe: "",
    args: "",
    enabled,
  });

  it("lists the enabled ones, x64 first, and falls back to the first", () => {
    const list = [p("x86"), p("old", false), p("x64"), p("dx")];
    expect(enabledProfiles(list).map((q) => q.id)).toEqual(["x64", "x86", "dx"]);
    expect(activeProfile(list, "old")?.id).toBe("x64");
    expect(activeProfile(list, "dx")?.id).toBe("dx");
  });

  it.each([
    { profile: p("x64"), x: en, expected: { main: "64-bit", small: "beta" } },
    { profile: p("x86"), x: ru, expected: { main: "32 бита" } },
    {
      profile: p("test", true, { ru: "Тест (dx11)", en: "Test (dx11)" }),
      x: en,
      expected: { main: "Test", small: "dx11" },
    },
  ])("label of $profile.id", ({ profile, x, expected }) => {
    expect(profileLabel(profile, x)).toEqual(expected);
  });
});
