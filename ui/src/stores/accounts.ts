// The saved accounts and which of them are selected.

import { signal } from "@preact/signals";
import type { Account } from "../bridge/types";

export const accounts = signal<Account[]>([]);
export const selection = signal<string[]>([]);
