import { readdirSync, readFileSync } from "node:fs";
import { describe, expect, it, vi } from "vitest";
import { Bridge, type Message } from "./bridge";
import { COMMAND_NAMES } from "./commands";

function wired() {
  const sent: Message[] = [];
  const bridge = new Bridge((m) => sent.push(m));
  return { bridge, sent };
}

describe("bridge calls", () => {
  it("sends one message per call with a fresh positive id and settles by that id", async () => {
    const { bridge, sent } = wired();
    const first = bridge.call("check_updates", { mode: "quick" });
    const second = bridge.call("bootstrap");
    expect(sent.map((m) => m.cmd)).toEqual(["check_updates", "bootstrap"]);
    expect(sent[0]?.args).toEqual({ mode: "quick" });
    expect(sent[1]?.args).toEqual({});
    const [a, b] = sent.map((m) => m.id);
    expect(a).toBeGreaterThan(0);
    expect(b).not.toBe(a);

    bridge.settle(b ?? 0, false, "err.busy");
    bridge.settle(a ?? 0, true, { upToDate: true });
    await expect(second).rejects.toBe("err.busy");
    await expect(first).resolves.toEqual({ upToDate: true });
    expect(bridge.waiting).toBe(0);
  });

  it("settles once: a second answer and an answer for an unknown id change nothing", async () => {
    const { bridge, sent } = wired();
    const p = bridge.call("stop_clients", { pids: [7] });
    const id = sent[0]?.id ?? 0;
    bridge.settle(id, true, 1);
    bridge.settle(id, false, "err.task|late");
    bridge.settle(id + 100, true, 5);
    await expect(p).resolves.toBe(1);
  });

  it("fails at once without a native side, and when posting throws", async () => {
    await expect(new Bridge(null).call("bootstrap")).rejects.toBeTruthy();
    const broken = new Bridge(() => {
      throw new Error("gone");
    });
    await expect(broken.call("bootstrap")).rejects.toThrow("gone");
    expect(broken.waiting).toBe(0);
  });
});

describe("bridge events", () => {
  it("delivers in order to every listener; a failing listener does not stop the others", () => {
    const { bridge } = wired();
    const seen: string[] = [];
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    bridge.on("update:warning", () => {
      throw new Error("bad listener");
    });
    const off = bridge.on("update:warning", (w) => seen.push(w));
    bridge.event("update:warning", "one");
    bridge.event("update:other", "ignored");
    bridge.event("update:warning", "two");
    off();
    bridge.event("update:warning", "three");
    expect(seen).toEqual(["one", "two"]);
    expect(logged).toHaveBeenCalledTimes(3);
    logged.mockRestore();
  });
});

describe("command table", () => {
  it("names exactly the commands the native table registers", () => {
    const dir = new URL("../../../src/app/", import.meta.url);
    const native = new Set<string>();
    for (const file of readdirSync(dir).filter((f) => /^cmd_.*\.cpp$/.test(f))) {
      const text = readFileSync(new URL(file, dir), "utf8");
      for (const m of text.matchAll(/table\.add(?:_quick)?\("([a-z_]+)"/g)) native.add(m[1] ?? "");
    }
    expect([...COMMAND_NAMES].sort()).toEqual([...native].sort());
  });
});
