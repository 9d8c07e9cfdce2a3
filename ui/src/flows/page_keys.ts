// Page-wide keys and the context menu: browser shortcuts do nothing in the launcher, and Escape
// closes the topmost dialog unless it is busy.

import { dismissTop } from "../stores/dialogs";

const BLOCKED_KEYS = new Set(["F3", "F5", "F7"]);
const BLOCKED_CTRL = new Set(["r", "p", "f", "g"]);

export function installPageKeys(target: Window): void {
  target.addEventListener("keydown", (e) => {
    if (BLOCKED_KEYS.has(e.key) || (e.ctrlKey && BLOCKED_CTRL.has(e.key.toLowerCase()))) {
      e.preventDefault();
      return;
    }
    if (e.key === "Escape") {
      e.preventDefault();
      dismissTop();
    }
  });
  target.addEventListener("contextmenu", (e) => e.preventDefault());
}
