// An X display for the window: Xvfb with a window manager (so minimising, raising and focus
// behave as on a desktop), or the display the caller names in TARVEL_E2E_DISPLAY.
import path from "node:path";

import { bins, requireFile } from "./paths";
import { start, stop, type Started } from "./processes";

export interface Display {
  name: string; // ":N"
  stop(): Promise<void>;
}

export async function startDisplay(logDir: string): Promise<Display> {
  const given = process.env.TARVEL_E2E_DISPLAY;
  if (given !== undefined && given !== "") return { name: given, stop: async () => {} };
  requireFile(bins.xvfb, "Xvfb");
  const xvfb = await start(
    bins.xvfb,
    ["-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"],
    path.join(logDir, "xvfb.log"),
    { firstLine: true },
  );
  const name = `:${xvfb.line}`;
  const started: Started[] = [xvfb];
  try {
    const wm = await start(
      bins.windowManager,
      ["--sm-disable", "--startup", "echo ready"],
      path.join(logDir, "wm.log"),
      { env: { ...process.env, DISPLAY: name }, firstLine: true },
    );
    started.push(wm);
  } catch (error) {
    await stop(xvfb);
    throw error;
  }
  return {
    name,
    stop: async () => {
      for (const p of started.reverse()) await stop(p);
    },
  };
}
