import { describe, expect, it } from "vitest";
import {
  cleanBackupCode,
  completeCode,
  emptyBoxes,
  eraseBox,
  initialCharacter,
  limitField,
  recoveryUrl,
  savedAccount,
  signInErrors,
  startView,
  typeIntoBoxes,
  type CodeBoxes,
} from "./account_rules";
import { account } from "./fixtures";

const boxes = (digits: string, focus = 0): CodeBoxes => ({
  digits: [...digits.padEnd(6, " ")].map((d) => (d === " " ? "" : d)),
  focus,
});
const shown = (b: CodeBoxes) => b.digits.map((d) => d || "_").join("");

describe("the editor's first view", () => {
  it.each([
    { name: "a challenge wins", acc: account("a"), challenge: true, expected: "code" },
    { name: "a signed-in account", acc: account("a"), challenge: false, expected: "character" },
    {
      name: "a signed-out account",
      acc: account("a", { signedIn: false }),
      challenge: false,
      expected: "signIn",
    },
    { name: "a new account", acc: null, challenge: false, expected: "signIn" },
  ])("$name", ({ acc, challenge, expected }) => {
    expect(startView(acc, challenge)).toBe(expected);
  });
});

describe("sign-in fields", () => {
  it.each([
    { text: "a".repeat(25), limit: 20, expected: "a".repeat(20) },
    { text: "kaya", limit: 20, expected: "kaya" },
    // Code points, not UTF-16 halves: an emoji at the limit is kept whole or dropped whole.
    { text: "x".repeat(19) + "😀😀", limit: 20, expected: "x".repeat(19) + "😀" },
  ])("limit $limit keeps $expected", ({ text, limit, expected }) => {
    expect(limitField(text, limit)).toBe(expected);
  });

  it.each([
    {
      login: "  ",
      password: "",
      expected: { login: "auth.needLogin", password: "auth.needPassword" },
    },
    { login: " kaya ", password: "", expected: { password: "auth.needPassword" } },
    // A password is sent as typed: blanks are a password too.
    { login: "kaya", password: "  ", expected: {} },
  ])("login '$login', password '$password'", ({ login, password, expected }) => {
    expect(signInErrors(login, password)).toEqual(expected);
  });

  it.each([
    { code: "1234 5678", expected: "12345678" },
    { code: "ab-cd-ef-gh", expected: "abcdefgh" },
    { code: " 12\t34 - 56 ", expected: "123456" },
  ])("backup code '$code' is sent as $expected", ({ code, expected }) => {
    expect(cleanBackupCode(code)).toBe(expected);
  });
});

describe("code boxes", () => {
  it.each([
    {
      name: "a digit fills the box and moves on",
      start: "",
      at: 0,
      text: "4",
      shown: "4_____",
      focus: 1,
    },
    { name: "letters are dropped", start: "12", at: 2, text: "x", shown: "12____", focus: 0 },
    {
      name: "a digit among letters is kept",
      start: "12",
      at: 2,
      text: "a7b",
      shown: "127___",
      focus: 3,
    },
    {
      name: "a partial paste fills from the box",
      start: "1",
      at: 1,
      text: "23",
      shown: "123___",
      focus: 3,
    },
    {
      name: "a whole pasted code fills every box",
      start: "9",
      at: 4,
      text: "Code: 246-810",
      shown: "246810",
      focus: 5,
    },
    {
      name: "more than six digits keep the first six",
      start: "",
      at: 0,
      text: "12345678",
      shown: "123456",
      focus: 5,
    },
    {
      name: "the last box takes one digit",
      start: "12345",
      at: 5,
      text: "67",
      shown: "123456",
      focus: 5,
    },
    {
      name: "typing over a filled box replaces it",
      start: "123456",
      at: 2,
      text: "0",
      shown: "120456",
      focus: 3,
    },
  ])("$name", ({ start, at, text, shown: expected, focus }) => {
    const before = boxes(start);
    const after = typeIntoBoxes(before, at, text);
    expect(shown(after)).toBe(expected);
    if (after !== before) expect(after.focus).toBe(focus);
  });

  it("backspace clears the box, or the one before an empty box", () => {
    expect(shown(eraseBox(boxes("123"), 2))).toBe("12____");
    const back = eraseBox(boxes("12"), 3);
    expect([shown(back), back.focus]).toEqual(["12____", 2]);
    expect(shown(eraseBox(emptyBoxes(), 0))).toBe("______");
  });

  it("the code is complete only with six digits", () => {
    expect(completeCode(boxes("12345"))).toBeNull();
    expect(completeCode(boxes("246810"))).toBe("246810");
  });
});

describe("recovery link", () => {
  it.each([
    { url: "https://acc.example/register", expected: "https://acc.example/recover" },
    { url: "https://acc.example/register/", expected: "https://acc.example/recover" },
    { url: " https://acc.example/en/register ", expected: "https://acc.example/en/recover" },
    { url: "https://acc.example/signup", expected: null },
    { url: "https://acc.example/register/now", expected: null },
    { url: "", expected: null },
  ])("$url", ({ url, expected }) => {
    expect(recoveryUrl(url)).toBe(expected);
  });
});

describe("the account a save names", () => {
  const list = [account("a", { login: "Kaya" }), account("b", { login: "kaya2" })];
  it.each([
    { name: "by id", id: "b", login: "Kaya", expected: "b" },
    { name: "a new one by login", id: "", login: " Kaya ", expected: "a" },
    { name: "the server's letter case", id: "", login: "KAYA", expected: "a" },
    { name: "an unknown id", id: "zz", login: "Kaya", expected: undefined },
  ])("$name", ({ id, login, expected }) => {
    expect(savedAccount(list, id, login)?.id).toBe(expected);
  });
});

describe("the stored character", () => {
  const roles = [
    { id: 1, name: "Kaya", class: "mage", level: 40 },
    { id: 2, name: "Orn", class: "warrior", level: 12 },
  ];
  it.each([
    {
      name: "still there",
      nick: "Orn",
      cls: "",
      expected: { nick: "Orn", cls: "warrior", missing: null },
    },
    {
      name: "renamed or deleted",
      nick: "Old",
      cls: "mage",
      expected: { nick: "", cls: "", missing: "Old" },
    },
    { name: "none stored", nick: "", cls: "", expected: { nick: "", cls: "", missing: null } },
  ])("$name", ({ nick, cls, expected }) => {
    expect(initialCharacter(account("a", { nick, class: cls }), roles)).toEqual(expected);
  });
});
