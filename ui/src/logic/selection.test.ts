import { describe, expect, it } from "vitest";
import { account } from "./fixtures";
import { clickRow, dropBefore, initialSelection, keepKnown } from "./selection";

const accounts = [account("a"), account("b"), account("c")];
const none = { ctrlKey: false, shiftKey: false, metaKey: false };

describe("selection at start", () => {
  it.each([
    { name: "remembered", remembered: ["b", "c"], remember: true, expected: ["b", "c"] },
    { name: "not remembered: first account", remembered: ["b"], remember: false, expected: ["a"] },
    { name: "nothing remembered: first account", remembered: [], remember: true, expected: ["a"] },
    { name: "only gone accounts remembered", remembered: ["z"], remember: true, expected: ["a"] },
  ])("$name", ({ remembered, remember, expected }) => {
    expect(initialSelection(accounts, remembered, remember)).toEqual(expected);
  });

  it("no accounts, nothing selected", () => {
    expect(initialSelection([], ["a"], true)).toEqual([]);
  });
});

describe("clicks on rows", () => {
  it.each([
    {
      name: "plain click selects only that row",
      sel: ["a", "b"],
      id: "c",
      keys: none,
      expected: ["c"],
    },
    {
      name: "plain click on a selected row",
      sel: ["a", "b"],
      id: "a",
      keys: none,
      expected: ["a"],
    },
    {
      name: "ctrl adds",
      sel: ["a"],
      id: "c",
      keys: { ...none, ctrlKey: true },
      expected: ["a", "c"],
    },
    {
      name: "ctrl removes",
      sel: ["a", "c"],
      id: "a",
      keys: { ...none, ctrlKey: true },
      expected: ["c"],
    },
    {
      name: "shift toggles",
      sel: ["a"],
      id: "b",
      keys: { ...none, shiftKey: true },
      expected: ["a", "b"],
    },
    {
      name: "system key toggles",
      sel: ["a"],
      id: "a",
      keys: { ...none, metaKey: true },
      expected: [],
    },
  ])("$name", ({ sel, id, keys, expected }) => {
    expect(clickRow(sel, id, keys)).toEqual(expected);
  });

  it("a deleted account leaves the selection", () => {
    expect(keepKnown(["a", "x", "c"], accounts)).toEqual(["a", "c"]);
  });
});

describe("drag and drop", () => {
  it.each([
    { name: "down: before the target", dragged: "a", target: "c", expected: ["b", "a", "c"] },
    { name: "up: before the target", dragged: "c", target: "a", expected: ["c", "a", "b"] },
    { name: "onto itself", dragged: "b", target: "b", expected: ["a", "b", "c"] },
    { name: "unknown target", dragged: "a", target: "z", expected: ["a", "b", "c"] },
  ])("$name", ({ dragged, target, expected }) => {
    expect(dropBefore(["a", "b", "c"], dragged, target)).toEqual(expected);
  });
});
