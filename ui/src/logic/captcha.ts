// The anti-bot check of the sign-in: a hidden frame of the account site's captcha page, talked to
// by window messages. The frame counts as ready when it says so or after 10 s; a token is asked
// for with a fresh id and awaited for 15 s. Only messages of that frame, from the account site's
// origin, count; a wrong, short, late or missing answer gives no token (null), never a wait
// without end. The page and the frame are reached through a small host so that the rules can run
// without a browser.

export const CAPTCHA = {
  path: "/launcher-captcha",
  width: 304,
  height: 78,
  readyMs: 10_000,
  tokenMs: 15_000,
  // A usable token is longer than this.
  shortestToken: 20,
} as const;

// The captcha page's origin: the account site's, and only over https; otherwise there is no
// captcha.
export function captchaOrigin(authUrl: string): string | null {
  try {
    const url = new URL(authUrl.trim());
    return url.protocol === "https:" ? url.origin : null;
  } catch {
    return null;
  }
}

export interface CaptchaFrame {
  // Whether a message came from this frame's window.
  sentBy(source: unknown): boolean;
  post(message: object, targetOrigin: string): void;
  remove(): void;
}

export interface CaptchaHost {
  open(src: string): CaptchaFrame;
  // Every window message of the page; returns the way to stop listening.
  listen(onMessage: (origin: string, source: unknown, data: unknown) => void): () => void;
  uuid(): string;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null;

export class Captcha {
  private readonly frame: CaptchaFrame;
  private readonly stopListening: () => void;
  private readonly ready: Promise<void>;
  private markReady: () => void = () => undefined;
  private readonly waiting = new Map<string, (token: string | null) => void>();
  private closed = false;

  constructor(
    private readonly origin: string,
    private readonly host: CaptchaHost,
  ) {
    this.ready = new Promise<void>((resolve) => {
      this.markReady = resolve;
      setTimeout(resolve, CAPTCHA.readyMs);
    });
    this.stopListening = host.listen((from, source, data) => this.received(from, source, data));
    this.frame = host.open(origin + CAPTCHA.path);
  }

  private received(from: string, source: unknown, data: unknown): void {
    if (from !== this.origin || !this.frame.sentBy(source) || !isObject(data)) return;
    if (data.type === "tarvel-captcha-ready") {
      this.markReady();
      return;
    }
    if (data.type !== "tarvel-captcha" || typeof data.id !== "string") return;
    const answer = this.waiting.get(data.id);
    if (!answer) return;
    const token = data.token;
    answer(typeof token === "string" && token.length > CAPTCHA.shortestToken ? token : null);
  }

  // A token for one sign-in, or null.
  async token(): Promise<string | null> {
    await this.ready;
    if (this.closed) return null;
    const id = this.host.uuid();
    return new Promise<string | null>((resolve) => {
      const timer = setTimeout(() => finish(null), CAPTCHA.tokenMs);
      const finish = (token: string | null) => {
        clearTimeout(timer);
        this.waiting.delete(id);
        resolve(token);
      };
      this.waiting.set(id, finish);
      try {
        this.frame.post({ type: "tarvel-captcha", id }, this.origin);
      } catch {
        finish(null);
      }
    });
  }

  // Removes the frame; tokens still awaited come back as null.
  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.stopListening();
    this.frame.remove();
    for (const answer of [...this.waiting.values()]) answer(null);
    this.markReady();
  }
}

// The host of the page: an invisible frame off screen, sent no referrer.
export function pageCaptchaHost(doc: Document, win: Window): CaptchaHost {
  return {
    open(src) {
      const frame = doc.createElement("iframe");
      frame.src = src;
      frame.width = String(CAPTCHA.width);
      frame.height = String(CAPTCHA.height);
      frame.referrerPolicy = "no-referrer";
      frame.tabIndex = -1;
      frame.setAttribute("aria-hidden", "true");
      frame.setAttribute("data-testid", "captcha-frame");
      Object.assign(frame.style, {
        position: "fixed",
        left: "-10000px",
        top: "-10000px",
        border: "0",
      });
      doc.body.appendChild(frame);
      return {
        sentBy: (source) => source !== null && source === frame.contentWindow,
        post: (message, targetOrigin) => frame.contentWindow?.postMessage(message, targetOrigin),
        remove: () => frame.remove(),
      };
    },
    listen(onMessage) {
      const handler = (e: MessageEvent) => onMessage(e.origin, e.source, e.data);
      win.addEventListener("message", handler);
      return () => win.removeEventListener("message", handler);
    },
    uuid: () => uuidV4(win.crypto),
  };
}

// A random version-4 UUID. crypto.randomUUID exists only in secure contexts, which the page's
// own scheme need not be; the random bytes are always there.
export function uuidV4(source: Pick<Crypto, "getRandomValues">): string {
  const b = source.getRandomValues(new Uint8Array(16));
  b[6] = ((b[6] ?? 0) & 0x0f) | 0x40;
  b[8] = ((b[8] ?? 0) & 0x3f) | 0x80;
  const hex = [...b].map((x) => x.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
