// The dialogs' steps against a scripted native side: what they send, what the player then sees,
// and that a failed call loses nothing and leaves the dialog open.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Message } from "../bridge/bridge";
import type { Challenge, GameSettings } from "../bridge/types";
import { account } from "../logic/fixtures";

type Answer =
  { ok: boolean; value: unknown } | ((args: Record<string, unknown>) => unknown) | "hold";
const script = new Map<string, Answer[] | Answer>();
const sent: Message[] = [];
const held: Message[] = [];

function settle(id: number, ok: boolean, value: unknown): void {
  (
    globalThis as unknown as { __tarvel: { settle(i: number, o: boolean, v: unknown): void } }
  ).__tarvel.settle(id, ok, value);
}

function emit(name: string, payload: unknown): void {
  (globalThis as unknown as { __tarvel: { event(n: string, p: unknown): void } }).__tarvel.event(
    name,
    payload,
  );
}

// One answer per command, or a list used up in order (its last one stays).
function answerWith(m: Message): void {
  const entry = script.get(m.cmd);
  const answer = Array.isArray(entry) ? (entry.length > 1 ? entry.shift() : entry[0]) : entry;
  if (answer === "hold") {
    held.push(m);
    return;
  }
  if (answer === undefined) return settle(m.id, true, null);
  if (typeof answer === "function") {
    try {
      settle(m.id, true, answer(m.args as Record<string, unknown>));
    } catch (e) {
      settle(m.id, false, e);
    }
    return;
  }
  settle(m.id, answer.ok, answer.value);
}

vi.stubGlobal("webkit", {
  messageHandlers: {
    tarvel: {
      postMessage: (m: Message) => {
        sent.push(m);
        queueMicrotask(() => answerWith(m));
      },
    },
  },
});

const { createEditor } = await import("./account/editor");
const { createSettings } = await import("./settings/settings");
const { createMove } = await import("./folder/move");
const { createInstall } = await import("./folder/install");
const { handOverToLauncherUpdate, retryLauncherUpdate } = await import("../flows/update");
const stores = {
  ...(await import("../stores/boot")),
  ...(await import("../stores/update")),
  ...(await import("../stores/toasts")),
  ...(await import("../stores/accounts")),
  ...(await import("../stores/clients")),
  ...(await import("../stores/dialogs")),
};
const { IDLE_PROGRESS } = await import("../logic/update_state");

const cmds = () => sent.map((m) => m.cmd);
const argsOf = (cmd: string) => sent.filter((m) => m.cmd === cmd).map((m) => m.args);
const toastTexts = () => stores.toasts.value.map((t) => [t.kind, t.text]);
const flush = () => vi.advanceTimersByTimeAsync(0);

const TOKEN = "c".repeat(32);
const CHALLENGE: Challenge = { ticket: "ch-1", reason: "newDevice", login: "Kaya" };

function editor(over: Partial<Parameters<typeof createEditor>[0]> = {}) {
  const closed = vi.fn();
  const playAgain = vi.fn();
  const captchaClosed = vi.fn();
  const e = createEditor({
    account: null,
    captcha: () => ({ token: async () => TOKEN, close: captchaClosed }),
    close: closed,
    playAgain,
    ...over,
  });
  return { e, closed, playAgain, captchaClosed };
}

beforeEach(() => {
  vi.useFakeTimers();
  script.clear();
  sent.length = 0;
  held.length = 0;
  stores.config.value = {
    ui: { lang: "en", client: "x64", renderer: "vulkan" },
    game: { dir: "/g/old", folderName: "Tarvel GH", profiles: [] },
    update: { speedLimit: 0 },
    server: {
      manifestUrl: "https://patch.example/manifest.json",
      authUrl: "https://acc.example/api",
    },
  } as never;
  stores.boot.value = {
    gameFound: true,
    localVersion: "1.4.1",
    installSuggestion: "/g/new",
    paths: {
      gameDir: "/g/old",
      dataDir: "/g/old/launcher",
      exeDir: "/opt/tarvel",
      detected: false,
    },
  } as never;
  stores.plan.value = null;
  stores.progress.value = IDLE_PROGRESS;
  stores.toasts.value = [];
  stores.accounts.value = [account("a", { login: "Old" })];
  stores.selection.value = ["a"];
  stores.running.value = [];
  stores.dialogs.value = [];
  stores.selfUpdate.value = null;
});

afterEach(() => {
  vi.useRealTimers();
});

describe("sign-in", () => {
  it("a new account: the captcha token goes with the trimmed login, the account becomes the only selection and its characters load", async () => {
    const kaya = account("k", { login: "Kaya" });
    script.set("account_save", {
      ok: true,
      value: { accounts: [account("a"), kaya], challenge: null },
    });
    script.set("account_roles", {
      ok: true,
      value: [{ id: 1, name: "Orn", class: "warrior", level: 9 }],
    });
    const { e } = editor();
    e.setLogin("  Kaya ");
    e.setPassword(" pass word ");
    await e.submitSignIn();
    expect(argsOf("account_save")).toEqual([
      {
        account: {
          id: "",
          login: "Kaya",
          nick: "",
          class: "",
          note: "",
          profile: "",
          password: " pass word ",
          captcha: TOKEN,
        },
      },
    ]);
    expect(stores.selection.value).toEqual(["k"]);
    expect(argsOf("accounts_select")).toContainEqual({ ids: ["k"] });
    expect([e.view.value, e.done.value]).toEqual(["character", true]);
    await flush();
    expect(argsOf("account_roles")).toEqual([{ id: "k" }]);
    expect(e.roles.value.map((r) => r.name)).toEqual(["Orn"]);
    // The password is not kept once it has done its work.
    expect(e.password.value).toBe("");
  });

  it("empty fields show their errors and send nothing", async () => {
    const { e } = editor();
    e.setLogin("   ");
    await e.submitSignIn();
    expect(e.fieldErrors.value).toEqual({ login: "auth.needLogin", password: "auth.needPassword" });
    expect(sent).toEqual([]);
  });

  it("fields are held to their limits", () => {
    const { e } = editor();
    e.setLogin("x".repeat(30));
    e.setPassword("y".repeat(30));
    e.setBackup("z".repeat(30));
    expect([e.login.value.length, e.password.value.length, e.backup.value.length]).toEqual([
      20, 20, 16,
    ]);
  });

  it("a refused sign-in keeps what was typed, shows the error and cannot be closed meanwhile", async () => {
    script.set("account_save", "hold");
    const { e } = editor();
    e.setLogin("Kaya");
    e.setPassword("secret");
    const run = e.submitSignIn();
    await flush();
    expect(stores.dialogBusy.value).toBe(true);
    stores.dialogs.value = [{ id: 7, request: { kind: "accountEditor", account: null } }];
    stores.dismissTop();
    expect(stores.dialogs.value).toHaveLength(1);
    settle(held[0]?.id ?? 0, false, "err.auth.badCredentials");
    await run;
    expect([e.view.value, e.login.value, e.password.value]).toEqual(["signIn", "Kaya", "secret"]);
    expect(e.signInError.value).toBe("err.auth.badCredentials");
    expect(stores.dialogBusy.value).toBe(false);
  });

  it("without a captcha site the sign-in goes out with a null captcha", async () => {
    script.set("account_save", { ok: false, value: "err.auth.captcha" });
    const { e } = editor({ captcha: () => null });
    e.setLogin("Kaya");
    e.setPassword("secret");
    await e.submitSignIn();
    expect(argsOf("account_save")[0]).toMatchObject({ account: { captcha: null } });
    expect(e.signInError.value).toBe("err.auth.captcha");
  });

  it("an existing account keeps its id, nick, class, note and profile", async () => {
    const old = account("a", {
      login: "Old",
      nick: "Orn",
      class: "warrior",
      note: "main",
      profile: "x86",
      signedIn: false,
    });
    script.set("account_save", {
      ok: true,
      value: { accounts: [{ ...old, signedIn: true }], challenge: null },
    });
    const { e } = editor({ account: old });
    e.setPassword("pw");
    await e.submitSignIn();
    expect(argsOf("account_save")[0]).toMatchObject({
      account: {
        id: "a",
        login: "Old",
        nick: "Orn",
        class: "warrior",
        note: "main",
        profile: "x86",
      },
    });
    expect([e.view.value, e.done.value]).toEqual(["character", false]);
    // An existing account does not change the selection.
    expect(argsOf("accounts_select")).toEqual([]);
  });

  it("the captcha frame closes with the editor", () => {
    const { e, captchaClosed } = editor();
    e.dispose();
    expect(captchaClosed).toHaveBeenCalled();
  });
});

describe("the code step", () => {
  async function atCode(over: Partial<Parameters<typeof createEditor>[0]> = {}) {
    script.set("account_save", {
      ok: true,
      value: { accounts: stores.accounts.value, challenge: CHALLENGE },
    });
    const made = editor(over);
    made.e.setLogin("Kaya");
    made.e.setPassword("pw");
    await made.e.submitSignIn();
    expect(made.e.view.value).toBe("code");
    return made;
  }

  it("a wrong code clears the boxes; a pasted code is sent when six digits are in", async () => {
    const { e } = await atCode();
    script.set("account_verify", [
      { ok: false, value: "err.auth.badCode" },
      { ok: true, value: [account("a"), account("k", { login: "Kaya" })] },
    ]);
    e.typeDigits(0, "1");
    e.typeDigits(1, "2x3");
    expect(cmds()).not.toContain("account_verify");
    e.typeDigits(3, "999");
    await flush();
    expect(argsOf("account_verify")).toEqual([{ ticket: "ch-1", code: "123999" }]);
    expect(e.codeError.value).toBe("err.auth.badCode");
    expect(e.boxes.value.digits.join("")).toBe("");
    e.typeDigits(2, "code: 24-68-10");
    await flush();
    expect(argsOf("account_verify")[1]).toEqual({ ticket: "ch-1", code: "246810" });
    expect([e.view.value, e.done.value]).toEqual(["character", true]);
    expect(stores.selection.value).toEqual(["k"]);
  });

  it("a backup code goes without spaces and hyphens, and a refused one stays typed", async () => {
    const { e } = await atCode();
    script.set("account_verify", { ok: false, value: "err.auth.badCode" });
    e.switchMode();
    e.setBackup("ab12-cd34 ef56");
    await e.submitBackup();
    expect(argsOf("account_verify")).toEqual([{ ticket: "ch-1", code: "ab12cd34ef56" }]);
    expect([e.mode.value, e.backup.value, e.codeError.value]).toEqual([
      "backup",
      "ab12-cd34 ef56",
      "err.auth.badCode",
    ]);
  });

  it("an expired code during a sign-in returns to the sign-in with the error", async () => {
    const { e, closed } = await atCode();
    script.set("account_verify", { ok: false, value: "err.auth.codeExpired" });
    e.typeDigits(0, "111111");
    await flush();
    expect([e.view.value, e.signInError.value, e.challenge.value]).toEqual([
      "signIn",
      "err.auth.codeExpired",
      null,
    ]);
    expect(e.login.value).toBe("Kaya");
    expect(closed).not.toHaveBeenCalled();
  });

  it("a launch challenge: the code closes the editor and plays again; no way back to the sign-in", async () => {
    script.set("account_verify", { ok: true, value: [account("a")] });
    const { e, closed, playAgain } = editor({ account: account("a"), challenge: CHALLENGE });
    expect(e.view.value).toBe("code");
    e.signInAgain();
    expect(e.view.value).toBe("code");
    e.typeDigits(0, "246810");
    await flush();
    expect(closed).toHaveBeenCalled();
    expect(playAgain).toHaveBeenCalled();
  });

  it("an expired code of a launch challenge closes the editor and says why", async () => {
    script.set("account_verify", { ok: false, value: "err.auth.codeExpired" });
    const { e, closed, playAgain } = editor({ account: account("a"), challenge: CHALLENGE });
    e.typeDigits(0, "246810");
    await flush();
    expect(closed).toHaveBeenCalled();
    expect(playAgain).not.toHaveBeenCalled();
    expect(toastTexts()).toEqual([["error", "Time to enter the code ran out — sign in again"]]);
  });
});

describe("the character step", () => {
  it("a character gone from the account clears the stored one with a warning; saving sends no password", async () => {
    const a = account("a", { nick: "Gone", class: "mage" });
    script.set("account_roles", {
      ok: true,
      value: [{ id: 2, name: "Orn", class: "warrior", level: 9 }],
    });
    script.set("account_save", { ok: true, value: { accounts: [a], challenge: null } });
    const { e, closed } = editor({ account: a });
    await flush();
    expect([e.missing.value, e.chosen.value]).toEqual(["Gone", { nick: "", cls: "" }]);
    e.choose(" Orn ", "warrior");
    await e.saveCharacter();
    expect(argsOf("account_save")[0]).toEqual({
      account: {
        id: "a",
        login: "login-a",
        nick: "Orn",
        class: "warrior",
        note: "",
        profile: "",
        password: null,
        captcha: null,
      },
    });
    expect(closed).toHaveBeenCalled();
  });

  it("a failed list offers a retry; a failed save keeps the choice and the dialog", async () => {
    script.set("account_roles", [
      { ok: false, value: "err.auth.server" },
      { ok: true, value: [{ id: 2, name: "Orn", class: "warrior", level: 9 }] },
    ]);
    script.set("account_save", { ok: false, value: "Permission denied" });
    const { e, closed } = editor({ account: account("a") });
    await flush();
    expect([e.rolesError.value, e.roles.value]).toEqual(["err.auth.server", []]);
    e.retryRoles();
    await flush();
    expect(e.roles.value).toHaveLength(1);
    e.choose("Orn", "warrior");
    await e.saveCharacter();
    expect([e.characterError.value, e.chosen.value.nick]).toEqual(["Permission denied", "Orn"]);
    expect(closed).not.toHaveBeenCalled();
  });

  it("sign out returns to the sign-in of the same account", async () => {
    script.set("account_roles", { ok: true, value: [] });
    script.set("account_sign_out", { ok: true, value: [account("a", { signedIn: false })] });
    const { e } = editor({ account: account("a") });
    await flush();
    await e.signOut();
    expect([e.view.value, e.login.value, e.account.value?.signedIn]).toEqual([
      "signIn",
      "login-a",
      false,
    ]);
  });

  it("a new account without characters closes the editor by itself", async () => {
    script.set("account_save", {
      ok: true,
      value: { accounts: [account("k", { login: "Kaya" })], challenge: null },
    });
    script.set("account_roles", { ok: true, value: [] });
    const { e, closed } = editor();
    e.setLogin("Kaya");
    e.setPassword("pw");
    await e.submitSignIn();
    await flush();
    expect(closed).toHaveBeenCalled();
  });
});

const graphics = (over: Partial<GameSettings> = {}): GameSettings => ({
  available: true,
  path: "/g/old/tidal/userdata/systemsettings.ini",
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
  scaleUi: 0,
  soundVol: 1,
  musicVol: 1,
  ...over,
});

describe("settings", () => {
  it("saves the configuration, then the graphics read back; the speed limit is cleaned", async () => {
    script.set("game_settings_read", { ok: true, value: graphics() });
    script.set("game_resolutions", { ok: true, value: [[1920, 1080]] });
    script.set("vulkan_available", { ok: true, value: true });
    script.set("game_settings_write", (a) => ({ ...(a.settings as GameSettings), gamma: 70 }));
    const close = vi.fn();
    const s = createSettings({ close });
    s.setUi("afterLaunch", "close");
    s.setSpeed("-12");
    s.openTab("video");
    await flush();
    s.setGraphics((g) => ({ ...g, gamma: 70 }));
    await s.save();
    expect(cmds()).toEqual([
      "game_settings_read",
      "game_resolutions",
      "vulkan_available",
      "save_config",
      "game_settings_write",
    ]);
    expect(argsOf("save_config")[0]).toMatchObject({
      config: { ui: { afterLaunch: "close" }, update: { speedLimit: 0 } },
    });
    expect(stores.config.value?.ui.afterLaunch).toBe("close");
    expect(argsOf("game_settings_write")[0]).toMatchObject({ settings: { gamma: 70 } });
    expect(toastTexts()).toEqual([["ok", "Saved"]]);
    expect(close).toHaveBeenCalled();
  });

  it("without the graphics pane opened only the configuration is saved", async () => {
    const s = createSettings({ close: vi.fn() });
    await s.save();
    expect(cmds()).toEqual(["save_config"]);
  });

  it("a failed save is a toast and the dialog stays with the changes", async () => {
    script.set("save_config", { ok: false, value: "No space left on device" });
    const close = vi.fn();
    const s = createSettings({ close });
    s.setUi("rememberLastAccount", false);
    await s.save();
    expect(toastTexts()).toEqual([["error", "No space left on device"]]);
    expect(close).not.toHaveBeenCalled();
    expect(s.draft.value.ui.rememberLastAccount).toBe(false);
    expect(stores.config.value?.ui.lang).toBe("en");
  });

  it("failing lists give an empty list and no Vulkan, not a broken pane", async () => {
    script.set("game_settings_read", { ok: true, value: graphics() });
    script.set("game_resolutions", { ok: false, value: "boom" });
    script.set("vulkan_available", { ok: false, value: "boom" });
    const s = createSettings({ close: vi.fn() });
    s.openTab("video");
    await flush();
    expect(s.video.value).toMatchObject({
      state: "ready",
      resolutions: [],
      vulkan: false,
      error: null,
    });
  });

  it("reset asks first, then takes the default configuration and closes", async () => {
    const fresh = { ui: { lang: "ru" }, server: {} };
    script.set("reset_config", { ok: true, value: fresh });
    const close = vi.fn();
    const s = createSettings({ close });
    s.askReset();
    expect(cmds()).toEqual([]);
    const confirm = stores.dialogs.value.at(-1)?.request;
    expect(confirm?.kind).toBe("resetConfirm");
    if (confirm?.kind === "resetConfirm") confirm.onConfirm();
    await flush();
    expect(stores.config.value).toBe(fresh);
    expect(close).toHaveBeenCalled();
  });

  it("the support details go to the clipboard, or the player is told they could not", async () => {
    script.set("support_info", { ok: true, value: "Лаунчер 1.2.17\n" });
    const copied: string[] = [];
    const ok = createSettings({ close: vi.fn(), copy: async (t) => (copied.push(t), true) });
    await ok.supportInfo();
    const failing = createSettings({ close: vi.fn(), copy: async () => false });
    await failing.supportInfo();
    expect(copied).toEqual(["Лаунчер 1.2.17\n"]);
    expect(toastTexts().map((t) => t[0])).toEqual(["ok", "error"]);
  });
});

describe("move", () => {
  const free = {
    hasClient: false,
    writable: true,
    exists: false,
    empty: true,
    free: 1e12,
    path: "/h/new",
  };

  it("probes 0.35 s after the last change and moves with progress; a move without restart reloads the start-up record", async () => {
    script.set("probe_game_dir", (a) => ({ ...free, path: a.path }));
    script.set("move_game", "hold");
    script.set("bootstrap", () => ({
      ...stores.boot.value,
      config: stores.config.value,
      paths: { gameDir: "/h/new" },
    }));
    const close = vi.fn();
    const m = createMove(close);
    m.folder.set("/h/ne");
    await vi.advanceTimersByTimeAsync(200);
    m.folder.set("/h/new");
    await vi.advanceTimersByTimeAsync(349);
    expect(cmds()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(argsOf("probe_game_dir")).toEqual([{ path: "/h/new" }]);
    expect(m.block.value).toBeNull();
    const run = m.go();
    expect(m.progress.value?.phase).toBe("scan");
    expect(stores.dialogBusy.value).toBe(true);
    emit("move:progress", {
      phase: "copy",
      file: "tidal/a.pck",
      filesDone: 1,
      filesTotal: 2,
      bytesDone: 5,
      bytesTotal: 10,
      speed: 0,
      eta: 0,
      percent: 50,
    });
    expect(m.progress.value?.percent).toBe(50);
    await flush();
    settle(held[0]?.id ?? 0, true, { dir: "/h/new", restart: false });
    await run;
    expect(cmds()).toContain("bootstrap");
    expect(toastTexts()).toEqual([["ok", "The game has moved: /h/new"]]);
    expect(close).toHaveBeenCalled();
  });

  it("a failed or cancelled move shows its error, keeps the folder and reports no success", async () => {
    script.set("probe_game_dir", (a) => ({ ...free, path: a.path }));
    script.set("move_game", { ok: false, value: "err.cancelled" });
    const close = vi.fn();
    const m = createMove(close);
    m.folder.set("/h/new");
    await vi.advanceTimersByTimeAsync(350);
    await m.go();
    expect([m.progress.value, m.error.value, m.folder.value.value]).toEqual([
      null,
      "err.cancelled",
      "/h/new",
    ]);
    expect(cmds()).not.toContain("bootstrap");
    expect(stores.config.value?.game.dir).toBe("/g/old");
    expect(stores.toasts.value).toEqual([]);
    expect(close).not.toHaveBeenCalled();
  });

  it("is blocked while a client runs; an answer for an older value is dropped", async () => {
    script.set("probe_game_dir", "hold");
    const m = createMove(vi.fn());
    m.folder.set("/h/a");
    await vi.advanceTimersByTimeAsync(350);
    m.folder.set("/h/b");
    settle(held[0]?.id ?? 0, true, { ...free, path: "/h/a" });
    await flush();
    expect(m.folder.probe.value).toBeNull();
    stores.running.value = [{ pid: 1, account: "a", login: "x", nick: "" }];
    expect(m.block.value).toEqual({ tone: "error", key: "move.closeGame" });
  });

  it("the restart note follows where the launcher runs", () => {
    expect(createMove(vi.fn()).restart.value).toBe(false);
    stores.boot.value = {
      ...stores.boot.value,
      paths: { gameDir: "/g/old", exeDir: "/G/Old/launcher/" },
    } as never;
    expect(createMove(vi.fn()).restart.value).toBe(true);
  });
});

describe("install", () => {
  it("a browse adds the folder name, the button installs and the report opens", async () => {
    script.set("pick_game_dir", { ok: true, value: "/home/ann/Games" });
    script.set("probe_game_dir", (a) => ({
      hasClient: false,
      writable: true,
      exists: false,
      empty: true,
      free: 1e12,
      path: a.path,
    }));
    script.set("set_game_dir", (a) => a.dir);
    script.set("check_updates", {
      ok: true,
      value: { upToDate: true, overlayFiles: 0, releasePending: false },
    });
    script.set("bootstrap", () => ({ ...stores.boot.value, config: stores.config.value }));
    script.set("finish_install", {
      ok: true,
      value: { copied: true, launcher: "/x", shortcuts: 1 },
    });
    const close = vi.fn();
    const i = createInstall(close);
    await flush();
    await i.folder.browse();
    expect(i.folder.value.value).toBe("/home/ann/Games/Tarvel GH");
    await vi.advanceTimersByTimeAsync(350);
    expect(i.ready.value).toBe(true);
    i.go();
    expect(close).toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(10);
    expect(argsOf("set_game_dir")).toEqual([{ dir: "/home/ann/Games/Tarvel GH" }]);
    expect(argsOf("finish_install")).toEqual([{ startMenu: true }]);
    expect(stores.dialogs.value.map((d) => d.request.kind)).toEqual(["installReport"]);
  });

  it("a failed install opens no report", async () => {
    script.set("probe_game_dir", (a) => ({
      hasClient: false,
      writable: true,
      exists: false,
      empty: true,
      free: 1e12,
      path: a.path,
    }));
    script.set("set_game_dir", { ok: false, value: "err.dirReadOnly" });
    const i = createInstall(vi.fn());
    await flush();
    i.go();
    await vi.advanceTimersByTimeAsync(10);
    expect(stores.dialogs.value).toEqual([]);
    expect(toastTexts()[0]?.[0]).toBe("error");
  });
});

describe("the self-update screen", () => {
  it("starts the download 0.9 s after it shows; a failure offers a retry that asks again", async () => {
    script.set("update_launcher", [{ ok: false, value: "err.launcherChecksum" }, "hold"]);
    handOverToLauncherUpdate({ version: "1.3.0", size: 1000 });
    expect(stores.selfUpdate.value).toEqual({ version: "1.3.0", size: 1000, error: null });
    await vi.advanceTimersByTimeAsync(899);
    expect(cmds()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await flush();
    expect(stores.selfUpdate.value?.error).toBe("err.launcherChecksum");
    retryLauncherUpdate();
    await flush();
    expect(cmds()).toEqual(["update_launcher", "update_launcher"]);
    expect(stores.selfUpdate.value?.error).toBeNull();
  });
});
