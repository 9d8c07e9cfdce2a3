// A small WebDriver client for WebKitWebDriver: find, click, type, read text, run script, wait
// for a condition, screenshot. Every command fails with the driver's own error text.
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";

const elementKey = "element-6066-11e4-a52e-4f735466cecf";

export interface Element {
  [elementKey]: string;
}

export type JsonValue =
  null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

interface WireAnswer {
  value: unknown;
}

function isWireError(value: unknown): value is { error: string; message: string } {
  return typeof value === "object" && value !== null && "error" in value;
}

export async function wire(
  base: string,
  method: "GET" | "POST" | "DELETE",
  route: string,
  body?: JsonValue,
): Promise<unknown> {
  const response = await fetch(base + route, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = (await response.json()) as WireAnswer;
  if (!response.ok || isWireError(answer.value)) {
    const value = answer.value;
    const text = isWireError(value) ? `${value.error}: ${value.message}` : JSON.stringify(value);
    throw new Error(`WebDriver ${method} ${route}: ${text}`);
  }
  return answer.value;
}

export interface WaitOptions {
  timeoutMs?: number;
  intervalMs?: number;
}

export class Session {
  constructor(
    readonly base: string,
    readonly id: string,
    readonly screenshotDir: string,
  ) {}

  private command(method: "GET" | "POST" | "DELETE", route: string, body?: JsonValue) {
    return wire(this.base, method, `/session/${this.id}${route}`, body);
  }

  async find(css: string): Promise<Element> {
    return (await this.command("POST", "/element", {
      using: "css selector",
      value: css,
    })) as Element;
  }

  async findAll(css: string): Promise<Element[]> {
    return (await this.command("POST", "/elements", {
      using: "css selector",
      value: css,
    })) as Element[];
  }

  async click(target: Element | string): Promise<void> {
    const element = typeof target === "string" ? await this.find(target) : target;
    await this.command("POST", `/element/${element[elementKey]}/click`, {});
  }

  async type(target: Element | string, text: string): Promise<void> {
    const element = typeof target === "string" ? await this.find(target) : target;
    await this.command("POST", `/element/${element[elementKey]}/value`, { text });
  }

  async text(target: Element | string): Promise<string> {
    const element = typeof target === "string" ? await this.find(target) : target;
    return (await this.command("GET", `/element/${element[elementKey]}/text`)) as string;
  }

  // Runs `body` as a function body in the page's main frame with `args`; returns its value.
  async execute<T>(body: string, ...args: JsonValue[]): Promise<T> {
    return (await this.command("POST", "/execute/sync", { script: body, args })) as T;
  }

  // The same for a body that calls its last argument (the callback) with the value.
  async executeAsync<T>(body: string, ...args: JsonValue[]): Promise<T> {
    return (await this.command("POST", "/execute/async", { script: body, args })) as T;
  }

  // Polls `probe` until it gives a value that is not false, null or undefined; returns it.
  async waitFor<T>(
    what: string,
    probe: () => Promise<T | false | null | undefined>,
    options: WaitOptions = {},
  ): Promise<T> {
    const deadline = Date.now() + (options.timeoutMs ?? 15_000);
    let last: unknown;
    for (;;) {
      try {
        const value = await probe();
        if (value !== false && value !== null && value !== undefined) return value;
      } catch (error) {
        last = error;
      }
      if (Date.now() > deadline) {
        const why = last instanceof Error ? ` (last error: ${last.message})` : "";
        throw new Error(`timed out waiting for ${what}${why}`);
      }
      await new Promise((resolve) => setTimeout(resolve, options.intervalMs ?? 100));
    }
  }

  // Saves a PNG of the window as <screenshotDir>/<state>.png; returns its path.
  async screenshot(state: string): Promise<string> {
    const data = (await this.command("GET", "/screenshot")) as string;
    await mkdir(this.screenshotDir, { recursive: true });
    const file = path.join(this.screenshotDir, `${state}.png`);
    await writeFile(file, Buffer.from(data, "base64"));
    return file;
  }

  async end(): Promise<void> {
    await this.command("DELETE", "");
  }
}
