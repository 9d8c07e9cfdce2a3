// The page's end of the bridge to the native side.
//
// A call posts {id, cmd, args} to the "tarvel" message handler; the native side answers exactly
// once with window.__tarvel.settle(id, ok, value) and pushes events with
// window.__tarvel.event(name, payload), in the order it emitted them. Each call is one promise
// that settles once: a second answer for the same id, or an answer for an id never used, is
// ignored. When no native side is there (the page opened outside the launcher), a call fails at
// once instead of waiting for ever.

import type { ArgsOf, CommandName, EventName, Events, ResultOf } from "./commands";

export interface Message {
  id: number;
  cmd: CommandName;
  args: object;
}

export type Post = (message: Message) => void;

type Listener<E extends EventName> = (payload: Events[E]) => void;

export class Bridge {
  private nextId = 1;
  private readonly pending = new Map<
    number,
    { resolve: (value: unknown) => void; reject: (error: unknown) => void }
  >();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  constructor(private readonly post: Post | null) {}

  call<C extends CommandName>(
    cmd: C,
    ...rest: ArgsOf<C> extends Record<string, never> ? [args?: ArgsOf<C>] : [args: ArgsOf<C>]
  ): Promise<ResultOf<C>> {
    const args: object = rest[0] ?? {};
    const id = this.nextId++;
    return new Promise<ResultOf<C>>((resolve, reject) => {
      if (!this.post) {
        reject("no launcher to answer");
        return;
      }
      this.pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
      try {
        this.post({ id, cmd, args });
      } catch (e) {
        this.pending.delete(id);
        reject(e);
      }
    });
  }

  // Called by the native side. The value of a failure is its error string.
  settle(id: number, ok: boolean, value: unknown): void {
    const waiting = this.pending.get(id);
    if (!waiting) return;
    this.pending.delete(id);
    if (ok) waiting.resolve(value);
    else waiting.reject(value);
  }

  // Called by the native side; a listener that throws does not keep the others from the event.
  event(name: string, payload: unknown): void {
    const set = this.listeners.get(name);
    if (!set) return;
    for (const listener of [...set]) {
      try {
        listener(payload);
      } catch (e) {
        console.error(`listener of ${name} failed`, e);
      }
    }
  }

  on<E extends EventName>(name: E, listener: Listener<E>): () => void {
    let set = this.listeners.get(name);
    if (!set) {
      set = new Set();
      this.listeners.set(name, set);
    }
    const entry = listener as (payload: unknown) => void;
    set.add(entry);
    return () => set.delete(entry);
  }

  // Calls still waiting for their answer.
  get waiting(): number {
    return this.pending.size;
  }
}

interface NativeWindow {
  webkit?: {
    messageHandlers?: Record<string, { postMessage(message: unknown): void } | undefined>;
  };
  __tarvel?: Pick<Bridge, "settle" | "event">;
}

// The bridge of this page, installed as window.__tarvel before the first call.
function install(): Bridge {
  const w = globalThis as unknown as NativeWindow;
  const handler = w.webkit?.messageHandlers?.tarvel;
  const bridge = new Bridge(handler ? (m) => handler.postMessage(m) : null);
  w.__tarvel = {
    settle: (id, ok, value) => bridge.settle(id, ok, value),
    event: (name, payload) => bridge.event(name, payload),
  };
  return bridge;
}

export const bridge: Bridge = install();
export const call: Bridge["call"] = bridge.call.bind(bridge);

// Asks the shell to move the window with the pointer (a press on the top bar).
export function startWindowDrag(): void {
  const w = globalThis as unknown as NativeWindow;
  w.webkit?.messageHandlers?.tarvelWindow?.postMessage({ op: "drag" });
}
