// The main screen's flows against a scripted native side: what they call, in which order, and
// what the player then sees in the stores.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Message } from "../bridge/bridge";
import { account, client, pending, plan as planOf } from "../logic/fixtures";

// An answer, or "hold": the call stays open until the test settles it.
type Answer =
  { ok: boolean; value: unknown } | ((args: Record<string, unknown>) => unknown) | "hold";
const script = new Map<string, Answer>();
const sent: Message[] = [];
const held: Message[] = [];

function settle(id: number, ok: boolean, value: unknown): void {
  (
    globalThis as unknown as { __tarvel: { settle(i: number, o: boolean, v: unknown): void } }
  ).__tarvel.settle(id, ok, value);
}

function answerWith(m: Message): void {
  const answer = script.get(m.cmd);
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

const { checkUpdates, updateGame } = await import("./update");
const { play, stopClients, askStop } = await import("./clients");
const { deleteAccount } = await import("./accounts");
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

beforeEach(() => {
  vi.useFakeTimers();
  script.clear();
  sent.length = 0;
  held.length = 0;
  stores.config.value = {
    ui: { lang: "en", client: "x64" },
    server: { manifestUrl: "https://patch.example/manifest.json" },
  } as never;
  stores.boot.value = { gameFound: true, localVersion: "1.4.1" } as never;
  stores.plan.value = null;
  stores.progress.value = IDLE_PROGRESS;
  stores.toasts.value = [];
  stores.accounts.value = [account("a"), account("b")];
  stores.selection.value = ["a"];
  stores.running.value = [];
  stores.dialogs.value = [];
});

afterEach(() => {
  vi.useRealTimers();
});

describe("update checks", () => {
  it.each([
    { name: "Russian", error: "Отменено" },
    { name: "English, any case", error: "Update CANCELLED by the player" },
    { name: "the key", error: "err.cancelled" },
  ])("a cancellation ($name) shows as cancelled, without a toast", async ({ error }) => {
    script.set("check_updates", { ok: false, value: error });
    expect(await checkUpdates("normal")).toBeNull();
    expect(stores.progress.value.phase).toBe("cancelled");
    expect(stores.toasts.value).toEqual([]);
    expect(stores.busy.value).toBe(false);
  });

  it("another failure shows its text in the status line and in a toast", async () => {
    script.set("check_updates", { ok: false, value: "err.httpStatus|https://p/m.json|503" });
    await checkUpdates("quick");
    expect(stores.progress.value).toMatchObject({
      phase: "error",
      detail: "err.httpStatus|https://p/m.json|503",
    });
    expect(stores.toasts.value.map((t) => [t.kind, t.text])).toEqual([
      ["error", "The server is temporarily unavailable (code 503)"],
    ]);
  });

  it("without a manifest address nothing is asked and the player is told", async () => {
    stores.config.value = { ui: { lang: "en" }, server: { manifestUrl: "  " } } as never;
    await checkUpdates("quick");
    expect(sent).toEqual([]);
    expect(stores.toasts.value[0]?.text).toBe("The update server address is not set");
  });
});

describe("the update button", () => {
  it("checks, runs what it found and reports the files in words", async () => {
    script.set("check_updates", { ok: true, value: pending() });
    script.set("start_update", {
      ok: true,
      value: { updated: 12, deleted: 0, bytes: 1, version: "1.4.2", elapsedMs: 5 },
    });
    const seen: boolean[] = [];
    const off = stores.busy.subscribe((b) => seen.push(b));
    await updateGame();
    off();
    expect(cmds()).toEqual(["check_updates", "start_update"]);
    expect(sent[1]?.args).toEqual({ overlayOnly: false });
    // One busy stretch from the check to the end of the run.
    expect(seen).toEqual([false, true, false]);
    expect(stores.plan.value).toMatchObject({ upToDate: true, files: 0, releasePending: false });
    expect(stores.progress.value).toMatchObject({ phase: "done", percent: 100 });
    expect(stores.toasts.value.map((t) => t.text)).toEqual(["Update complete · 12 files"]);
  });

  it("up to date: no run, done at 100 % and a toast", async () => {
    script.set("check_updates", { ok: true, value: planOf() });
    await updateGame();
    expect(cmds()).toEqual(["check_updates"]);
    expect(stores.progress.value).toMatchObject({ phase: "done", percent: 100 });
    expect(stores.toasts.value.map((t) => t.text)).toEqual(["The game is up to date"]);
  });

  it("offers cancelling only after 1.2 s; a cancelled run ends quietly", async () => {
    script.set("check_updates", { ok: true, value: pending() });
    script.set("start_update", "hold");
    const run = updateGame();
    await vi.advanceTimersByTimeAsync(1100);
    expect([stores.busy.value, stores.cancellable.value]).toEqual([true, false]);
    await vi.advanceTimersByTimeAsync(200);
    expect(stores.cancellable.value).toBe(true);
    const runCall = held[0];
    expect(runCall?.cmd).toBe("start_update");
    settle(runCall?.id ?? 0, false, "err.cancelled");
    await run;
    expect([stores.busy.value, stores.cancellable.value]).toEqual([false, false]);
    expect(stores.progress.value.phase).toBe("cancelled");
    expect(stores.toasts.value).toEqual([]);
  });
});

describe("play", () => {
  it("starts only the selected accounts that are not playing yet", async () => {
    stores.selection.value = ["a", "b"];
    stores.running.value = [client(7, "a")];
    script.set("launch_game", {
      ok: true,
      value: {
        started: [{ pid: 8, account: "login-b", nick: "" }],
        failed: [],
        signedOut: [],
        challenge: null,
      },
    });
    script.set("clients_list", { ok: true, value: [client(7, "a"), client(8, "b")] });
    await play();
    expect(sent.find((m) => m.cmd === "launch_game")?.args).toEqual({
      request: { profile: "x64", accounts: ["b"] },
    });
    expect(stores.toasts.value.map((t) => t.text)).toEqual(["Client started"]);
    expect(stores.launching.value).toBe(false);
    await vi.runOnlyPendingTimersAsync();
    expect(cmds()).toContain("clients_list");
  });

  it("a signed-out account in the selection starts nothing", async () => {
    stores.accounts.value = [account("a", { signedIn: false }), account("b")];
    stores.selection.value = ["a", "b"];
    await play();
    expect(cmds()).not.toContain("launch_game");
  });

  it("failures are one error toast; signed-out accounts reload the list", async () => {
    stores.selection.value = ["a", "b"];
    script.set("launch_game", {
      ok: true,
      value: {
        started: [],
        failed: ["err.exeMissing|tidal/x.exe", "boom"],
        signedOut: ["b"],
        challenge: null,
      },
    });
    script.set("accounts_list", {
      ok: true,
      value: [account("a"), account("b", { signedIn: false })],
    });
    await play();
    expect(stores.toasts.value.map((t) => [t.kind, t.text])).toEqual([
      ["error", "Client executable not found: tidal/x.exe, boom"],
    ]);
    expect(cmds()).toContain("accounts_list");
    expect(stores.accounts.value[1]?.signedIn).toBe(false);
  });
});

describe("stop", () => {
  it("one running client is confirmed by name, several are picked with the asked ones ticked", () => {
    stores.running.value = [client(5, "a")];
    askStop(stores.running.value);
    expect(stores.dialogs.value.map((d) => d.request.kind)).toEqual(["stopOne"]);
    stores.dialogs.value = [];
    stores.running.value = [client(5, "a"), client(6, "b"), client(9)];
    askStop([client(6, "b")]);
    expect(stores.dialogs.value[0]?.request).toMatchObject({ kind: "stopPick", ticked: [6] });
  });

  it("sends the chosen process ids and never an empty list", async () => {
    script.set("stop_clients", { ok: true, value: 2 });
    await stopClients([]);
    expect(cmds()).toEqual([]);
    await stopClients([5, 6]);
    expect(sent[0]?.args).toEqual({ pids: [5, 6] });
    expect(stores.toasts.value.map((t) => t.text)).toEqual(["Game windows closed"]);
    expect(stores.closing.value).toBe(false);
  });

  it("nothing stopped reads as idle", async () => {
    script.set("stop_clients", { ok: true, value: 0 });
    await stopClients([5]);
    expect(stores.toasts.value.map((t) => t.text)).toEqual(["Ready"]);
  });
});

describe("accounts", () => {
  it("a deleted account leaves the list and the selection", async () => {
    stores.selection.value = ["a", "b"];
    script.set("account_delete", { ok: true, value: [account("b")] });
    await deleteAccount("a");
    expect(stores.selection.value).toEqual(["b"]);
    expect(sent.find((m) => m.cmd === "accounts_select")?.args).toEqual({ ids: ["b"] });
  });
});
