import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Captcha, captchaOrigin, uuidV4, type CaptchaHost } from "./captcha";

const SITE = "https://acc.example";
const GOOD = "t".repeat(21);

// A page with one captcha frame: what the editor posted to it, and a way to send messages to the
// page as if from the frame, from another frame or from another origin.
function world() {
  const frame = { id: "frame" };
  const stranger = { id: "other-frame" };
  const posted: { message: Record<string, unknown>; origin: string }[] = [];
  let listener: ((origin: string, source: unknown, data: unknown) => void) | null = null;
  let removed = false;
  let n = 0;
  const host: CaptchaHost = {
    open: (src) => {
      expect(src).toBe(`${SITE}/launcher-captcha`);
      return {
        sentBy: (source) => source === frame,
        post: (message, origin) =>
          posted.push({ message: message as Record<string, unknown>, origin }),
        remove: () => {
          removed = true;
        },
      };
    },
    listen: (l) => {
      listener = l;
      return () => {
        listener = null;
      };
    },
    uuid: () => `id-${++n}`,
  };
  return {
    host,
    posted,
    frame,
    stranger,
    removed: () => removed,
    send: (data: unknown, origin = SITE, source: unknown = frame) =>
      listener?.(origin, source, data),
    ready: () => listener?.(SITE, frame, { type: "tarvel-captcha-ready" }),
    lastId: () => posted[posted.length - 1]?.message.id,
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// Settles what is due now without moving the clock.
const flush = () => vi.advanceTimersByTimeAsync(0);

describe("captcha origin", () => {
  it.each([
    { url: "https://acc.example/api/launcher", expected: "https://acc.example" },
    { url: " https://acc.example:8443/api ", expected: "https://acc.example:8443" },
    { url: "http://acc.example/api", expected: null },
    { url: "", expected: null },
    { url: "not a url", expected: null },
  ])("$url", ({ url, expected }) => {
    expect(captchaOrigin(url)).toBe(expected);
  });
});

describe("captcha tokens", () => {
  it("asks the ready frame with a fresh id and takes a token of that id", async () => {
    const w = world();
    const captcha = new Captcha(SITE, w.host);
    w.ready();
    const first = captcha.token();
    await flush();
    expect(w.posted[0]).toEqual({ message: { type: "tarvel-captcha", id: "id-1" }, origin: SITE });
    w.send({ type: "tarvel-captcha", id: "id-1", token: GOOD });
    expect(await first).toBe(GOOD);

    const second = captcha.token();
    await flush();
    expect(w.lastId()).toBe("id-2");
    w.send({ type: "tarvel-captcha", id: "id-2", token: GOOD + "x" });
    expect(await second).toBe(GOOD + "x");
  });

  it("a frame that never says it is ready is asked after 10 s", async () => {
    const w = world();
    const captcha = new Captcha(SITE, w.host);
    const token = captcha.token();
    await vi.advanceTimersByTimeAsync(9_999);
    expect(w.posted).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(w.posted).toHaveLength(1);
    w.send({ type: "tarvel-captcha", id: w.lastId(), token: GOOD });
    expect(await token).toBe(GOOD);
  });

  it.each([
    {
      name: "a short token",
      data: (id: unknown) => ({ type: "tarvel-captcha", id, token: "t".repeat(20) }),
    },
    {
      name: "a token that is not text",
      data: (id: unknown) => ({ type: "tarvel-captcha", id, token: 1234567890123456 }),
    },
    { name: "no token", data: (id: unknown) => ({ type: "tarvel-captcha", id }) },
  ])("$name gives no token at once", async ({ data }) => {
    const w = world();
    const captcha = new Captcha(SITE, w.host);
    w.ready();
    const token = captcha.token();
    await flush();
    w.send(data(w.lastId()));
    expect(await token).toBeNull();
  });

  it.each([
    {
      name: "another id",
      send: (w: ReturnType<typeof world>) =>
        w.send({ type: "tarvel-captcha", id: "someone-else", token: GOOD }),
    },
    {
      name: "another origin",
      send: (w: ReturnType<typeof world>) =>
        w.send({ type: "tarvel-captcha", id: w.lastId(), token: GOOD }, "https://evil.example"),
    },
    {
      name: "another frame of the same origin",
      send: (w: ReturnType<typeof world>) =>
        w.send({ type: "tarvel-captcha", id: w.lastId(), token: GOOD }, SITE, w.stranger),
    },
    {
      name: "another message type",
      send: (w: ReturnType<typeof world>) =>
        w.send({ type: "captcha", id: w.lastId(), token: GOOD }),
    },
    { name: "nothing at all", send: () => undefined },
  ])("an answer from $name is ignored and the wait ends after 15 s", async ({ send }) => {
    const w = world();
    const captcha = new Captcha(SITE, w.host);
    w.ready();
    let result: string | null | undefined;
    void captcha.token().then((t) => (result = t));
    await flush();
    send(w);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(result).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(result).toBeNull();
  });

  it("a ready message from another origin does not count", async () => {
    const w = world();
    const captcha = new Captcha(SITE, w.host);
    w.send({ type: "tarvel-captcha-ready" }, "https://evil.example");
    void captcha.token();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(w.posted).toEqual([]);
  });

  it("an answer that comes after the wait changes nothing", async () => {
    const w = world();
    const captcha = new Captcha(SITE, w.host);
    w.ready();
    const token = captcha.token();
    await vi.advanceTimersByTimeAsync(15_000);
    w.send({ type: "tarvel-captcha", id: "id-1", token: GOOD });
    expect(await token).toBeNull();
  });

  it("closing removes the frame and ends every wait", async () => {
    const w = world();
    const captcha = new Captcha(SITE, w.host);
    const before = captcha.token();
    w.ready();
    await flush();
    captcha.close();
    expect(await before).toBeNull();
    expect(w.removed()).toBe(true);
    expect(await captcha.token()).toBeNull();
  });
});

it("random ids are version-4 UUIDs", () => {
  const id = uuidV4({
    getRandomValues: <T extends ArrayBufferView | null>(a: T) => (
      a && new Uint8Array(a.buffer).fill(0xff),
      a
    ),
  });
  expect(id).toBe("ffffffff-ffff-4fff-bfff-ffffffffffff");
});
