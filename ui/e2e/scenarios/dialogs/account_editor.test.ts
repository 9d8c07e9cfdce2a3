// A player adds an account: the anti-bot check first fails with a short token and keeps what was
// typed, then passes; the account server asks to confirm the new computer; a wrong code clears
// the boxes, a backup code typed with a hyphen goes through, and a character is chosen. A second
// sign-in meets a code that has run out and is back at the sign-in with the reason.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startWorld, type World } from "../../harness";
import {
  fill,
  steerSite,
  textOf,
  texts,
  typeCode,
  valueOf,
  waitFor,
  waitForText,
  shot,
} from "./steps";

const sel = {
  editor: "[data-testid=account-editor]",
  login: "[data-testid=login-input]",
  password: "[data-testid=password-input]",
  submit: "[data-testid=sign-in-submit]",
  signInError: "[data-testid=sign-in-error]",
  codeError: "[data-testid=code-error]",
  title: "[data-testid=account-editor] .dialog-title",
};

describe("the account editor", () => {
  let world: World;
  beforeAll(async () => {
    world = await startWorld({
      scenario: "dialogs-account-editor",
      release: false,
      config: { ui: { lang: "en" } },
      accounts: [
        {
          login: "Kaya",
          password: "harbor-light",
          roles: [
            { id: 7, name: "Kayanne", class: 3, level: 42 },
            { id: 8, name: "Morrow", class: 2, level: 17 },
          ],
        },
        { login: "Orn", password: "tide-watch", roles: [] },
      ],
    });
    await steerSite(world, "/fixture/captcha", { mode: "short", required: true });
    await steerSite(world, "/fixture/challenge", { login: "Kaya", reason: "newDevice" });
  });
  afterAll(() => world?.stop());

  it("asks for the login and the password before anything goes out", async () => {
    const s = world.session;
    await waitFor(s, "[data-testid=add-account]");
    await s.click("[data-testid=add-account]");
    await waitFor(s, `${sel.editor} [data-view=signIn]`);
    // The captcha page sits in a frame of the account site, off screen.
    await waitFor(s, "iframe[data-testid=captcha-frame]");
    expect(await textOf(s, sel.title)).toBe("Sign in to your account");
    await shot(s, "sign-in");
    await s.click(sel.submit);
    expect(await texts(s, ".field-error")).toEqual(["Enter your login", "Enter your password"]);
    await shot(s, "sign-in-empty");
  });

  it("a short captcha token fails the sign-in, and what was typed stays", async () => {
    const s = world.session;
    await fill(s, sel.login, "  Kaya ");
    await fill(s, sel.password, "harbor-light");
    await s.click("[data-testid=password-toggle]");
    await s.click(sel.submit);
    await waitForText(s, sel.signInError, "The anti-bot check failed — try again in a minute");
    expect([await valueOf(s, sel.login), await valueOf(s, sel.password)]).toEqual([
      "  Kaya ",
      "harbor-light",
    ]);
    await shot(s, "captcha-refused");
  });

  it("with a good token the server asks for the code; a wrong code clears the boxes", async () => {
    const s = world.session;
    await steerSite(world, "/fixture/captcha", { mode: "answer", required: true });
    await steerSite(world, "/fixture/code", { code: "246810" });
    await s.click(sel.submit);
    await waitFor(s, `${sel.editor} [data-view=code]`);
    expect(await textOf(s, `${sel.editor} .dialog-lead`)).toBe(
      "This computer has not signed in to Kaya before.",
    );
    await shot(s, "code");
    await typeCode(s, "111111");
    await waitForText(s, sel.codeError, "Wrong code — check it and enter it again");
    expect(
      await s.execute<string>(
        `return [...document.querySelectorAll("[data-testid=code-digit]")].map((e) => e.value).join("");`,
      ),
    ).toBe("");
    await shot(s, "code-wrong");
  });

  it("a backup code typed with a hyphen goes through, and the new account picks its character", async () => {
    const s = world.session;
    await s.click("[data-testid=code-mode]");
    await waitFor(s, "[data-testid=backup-input]");
    await fill(s, "[data-testid=backup-input]", "2468-10");
    await shot(s, "backup-code");
    await s.click("[data-testid=backup-submit]");
    await waitFor(s, `${sel.editor} [data-view=character]`);
    await waitFor(s, "[data-testid=role-choice][data-name=Kayanne]");
    expect(await textOf(s, sel.title)).toBe("Account added");
    await shot(s, "character-done");
    await s.click("[data-testid=role-choice][data-name=Kayanne]");
    await s.click("[data-testid=character-save]");
    await waitFor(s, sel.editor, false);
    const rows = await texts(s, "[data-testid=account-row] .row-second");
    expect(rows).toEqual(["Kayanne · Druid"]);
    const stored = JSON.parse(
      await readFile(path.join(world.sandbox.dataDir, "data/accounts.json"), "utf8"),
    ) as {
      selected: string[];
      accounts: { login: string; nick: string; class: string; device?: string }[];
    };
    expect(stored.accounts).toMatchObject([{ login: "Kaya", nick: "Kayanne", class: "druid" }]);
    expect(stored.accounts[0]?.device).toMatch(/^dpapi:/);
    expect(stored.selected).toHaveLength(1);
    await shot(s, "account-added");
  });

  it("a code that ran out brings the player back to the sign-in with the reason", async () => {
    const s = world.session;
    await steerSite(world, "/fixture/challenge", { login: "Orn", reason: "newIp" });
    await s.click("[data-testid=add-account]");
    await waitFor(s, `${sel.editor} [data-view=signIn]`);
    await fill(s, sel.login, "Orn");
    await fill(s, sel.password, "tide-watch");
    await s.click(sel.submit);
    await waitFor(s, `${sel.editor} [data-view=code]`);
    expect(await textOf(s, `${sel.editor} .dialog-lead`)).toBe(
      "This sign-in to Orn comes from a new IP address.",
    );
    await steerSite(world, "/fixture/script", {
      action: "verify",
      status: 400,
      body: JSON.stringify({ error: "code_expired" }),
    });
    await typeCode(s, "246810");
    await waitFor(s, `${sel.editor} [data-view=signIn]`);
    expect(await textOf(s, sel.signInError)).toBe("Time to enter the code ran out — sign in again");
    expect(await valueOf(s, sel.login)).toBe("Orn");
    await shot(s, "code-expired");
  });
});
