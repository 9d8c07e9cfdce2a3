import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import enJson from "../../i18n/en.json";
import ruJson from "../../i18n/ru.json";
import { formatError, langOf, lookup, type Catalogue, type Dictionary } from "./catalogue";
import { countWords, humanDuration, humanSize, type Noun } from "./text";

// The case file shared with the native formatter's tests.
interface Cases {
  dictionaries: Record<string, { ru: Dictionary; en: Dictionary }>;
  exact: { key: string; ru: string; en: string }[];
  lookup: {
    name: string;
    lang: string;
    key: string;
    values?: Record<string, string>;
    dictionaries?: string;
    expected: string;
  }[];
  error: { name: string; lang: string; input: string; dictionaries?: string; expected: string }[];
  count: { lang: string; noun: Noun; n: number; expected: string }[];
  size: { bytes: unknown; expected: string }[];
  duration: { seconds: unknown; expected: string }[];
}
const cases = JSON.parse(
  readFileSync(new URL("../../../tests/data/i18n_cases.json", import.meta.url), "utf8"),
) as Cases;

const shipped: Catalogue = { ru: ruJson, en: enJson };
const catalogueFor = (name?: string): Catalogue => {
  if (name === undefined) return shipped;
  const pair = cases.dictionaries[name];
  if (!pair) throw new Error(`no dictionaries named ${name}`);
  return pair;
};

describe("shared catalogue cases", () => {
  it.each(cases.lookup)("look-up: $name ($lang)", (c) => {
    expect(lookup(catalogueFor(c.dictionaries), langOf(c.lang), c.key, c.values)).toBe(c.expected);
  });

  it.each(cases.error)("error: $name ($lang)", (c) => {
    expect(formatError(catalogueFor(c.dictionaries), langOf(c.lang), c.input)).toBe(c.expected);
  });

  it.each(cases.count)("count: $n $noun ($lang)", (c) => {
    expect(countWords(c.n, c.noun, langOf(c.lang))).toBe(c.expected);
  });

  it.each(cases.size)("size: $bytes", (c) => {
    expect(humanSize(c.bytes)).toBe(c.expected);
  });

  it.each(cases.duration)("duration: $seconds", (c) => {
    expect(humanDuration(c.seconds)).toBe(c.expected);
  });

  it("the texts the system relies on stand exactly in both dictionaries", () => {
    for (const c of cases.exact) {
      expect([ruJson[c.key as keyof typeof ruJson], enJson[c.key as keyof typeof enJson]]).toEqual(
        [c.ru, c.en],
      );
    }
  });
});

describe("error values that are not strings", () => {
  it.each([
    { name: "an Error's message is formatted", input: new Error("err.busy") },
    { name: "an object with a message", input: { message: "err.busy" } },
  ])("$name", ({ input }) => {
    expect(formatError(shipped, "en", input)).toBe(formatError(shipped, "en", "err.busy"));
  });

  it("anything else shows as plain text", () => {
    expect(formatError(shipped, "en", 42)).toBe("42");
    expect(formatError(shipped, "en", null)).toBe("");
  });
});
