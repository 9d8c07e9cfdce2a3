// The content feed, or nothing while none has arrived.

import { signal } from "@preact/signals";
import type { Content } from "../bridge/types";

export const content = signal<Content | null>(null);
