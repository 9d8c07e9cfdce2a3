// The one tooltip of the page: where it stands and what it says.

import { signal } from "@preact/signals";

export interface TipState {
  text: string;
  x: number;
  y: number;
  below: boolean;
}

export const tip = signal<TipState | null>(null);
