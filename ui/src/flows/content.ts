// The content feed: the whole document at start, only the server status afterwards.

import { call } from "../bridge/bridge";
import type { Content } from "../bridge/types";
import { content } from "../stores/content";

export const EMPTY_CONTENT: Content = {
  slides: [],
  tiles: [],
  status: null,
  notice: "",
  links: [],
  socials: [],
};

// A failure leaves the page with what it had.
export async function loadContent(): Promise<void> {
  try {
    content.value = await call("fetch_content");
  } catch (e) {
    console.warn("content feed unavailable", e);
  }
}

export async function refreshStatus(): Promise<void> {
  try {
    const fresh = await call("fetch_content");
    content.value = { ...(content.value ?? EMPTY_CONTENT), status: fresh.status };
  } catch (e) {
    console.warn("content feed unavailable", e);
  }
}
