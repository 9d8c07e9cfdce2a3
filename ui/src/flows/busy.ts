// The busy flag of checks and update runs. Nested holders keep it set (a check followed by the
// run it found is one busy stretch), and cancelling is offered only after the stretch has lasted a
// moment, so that a quick check does not flash a cancel button.

import { busy, cancellable } from "../stores/update";
import { TIMING } from "../theme/timing";

let holders = 0;
let timer: ReturnType<typeof setTimeout> | undefined;

export function holdBusy(): () => void {
  holders += 1;
  if (holders === 1) {
    busy.value = true;
    timer = setTimeout(() => {
      cancellable.value = true;
    }, TIMING.cancelAfterMs);
  }
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holders -= 1;
    if (holders === 0) {
      clearTimeout(timer);
      busy.value = false;
      cancellable.value = false;
    }
  };
}
