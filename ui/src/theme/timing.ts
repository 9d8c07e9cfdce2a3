// Every timing of the page, in milliseconds.

export const TIMING = {
  fontWaitMs: 1500,
  selfUpdateDelayMs: 900,
  clientsEveryMs: 4000,
  contentEveryMs: 30_000,
  peekEveryMs: 5 * 60_000,
  peekOnFocusAfterMs: 60_000,
  cancelAfterMs: 1200,
  toastOkMs: 3600,
  toastErrorMs: 7000,
  tooltipDelayMs: 380,
  probeAfterMs: 350,
} as const;

// Sizes the layout computes with, in CSS pixels.
export const SIZE = {
  linkGap: 28,
  moreMenu: 70,
} as const;
