import { describe, expect, it } from "vitest";
import { localized, shortFile, type Localized } from "./text";

describe("localized", () => {
  it.each<{ name: string; value: Localized | null; lang: string; expected: string }>([
    { name: "a string is itself", value: "Сайт", lang: "en", expected: "Сайт" },
    { name: "current language", value: { ru: "Сайт", en: "Site" }, lang: "en", expected: "Site" },
    { name: "Russian next", value: { ru: "Сайт", de: "Seite" }, lang: "en", expected: "Сайт" },
    { name: "English next", value: { de: "Seite", en: "Site" }, lang: "fr", expected: "Site" },
    { name: "first entry last", value: { de: "Seite", fr: "Page" }, lang: "en", expected: "Seite" },
    { name: "empty object", value: {}, lang: "ru", expected: "" },
    { name: "nothing", value: null, lang: "ru", expected: "" },
  ])("$name", ({ value, lang, expected }) => {
    expect(localized(value, lang)).toBe(expected);
  });
});

describe("shortFile", () => {
  const long = "tidal/data/models/characters/werebeast/armor/set_07/chest.ski";
  const longName = "tidal/data/" + "a".repeat(45) + ".pck";
  it.each([
    { name: "a short path is kept", path: "tidal/data/world_1.pck", expected: "tidal/data/world_1.pck" },
    { name: "exactly 44 characters", path: "x".repeat(44), expected: "x".repeat(44) },
    { name: "first and last component", path: long, expected: "tidal/…/chest.ski" },
    { name: "a long last component", path: longName, expected: "…" + longName.slice(-43) },
    {
      name: "a 40-character last component",
      path: "tidal/data/" + "b".repeat(40),
      expected: "…" + ("tidal/data/" + "b".repeat(40)).slice(-43),
    },
    {
      name: "a 39-character last component",
      path: "tidal/data/" + "c".repeat(39),
      expected: "tidal/…/" + "c".repeat(39),
    },
  ])("$name", ({ path, expected }) => {
    expect(shortFile(path)).toBe(expected);
  });
});
