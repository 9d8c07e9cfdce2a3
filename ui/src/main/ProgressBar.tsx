import { useRef } from "preact/hooks";
import { barMotion } from "../logic/progress_bar";
import { bar } from "./view_state";

// Slides forwards; a bar that goes back (a new check after a run) jumps instead of sliding.
export function ProgressBar() {
  const b = bar.value;
  const last = useRef(b.value);
  const motion = barMotion(last.current, b.value);
  last.current = b.value;
  return (
    <div
      class={`bar look-${b.look} ${motion}`}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(b.value * 100)}
      data-testid="progress-bar"
      data-look={b.look}
    >
      <div class="bar-fill" style={{ transform: `scaleX(${b.value})` }} />
    </div>
  );
}
