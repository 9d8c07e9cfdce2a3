import { Tip } from "../shared/Tip";
import { status } from "./view_state";

export function StatusLine() {
  const s = status.value;
  return (
    <div class={`status tone-${s.tone}`} data-testid="status-line" aria-live="polite">
      <div class="status-main">
        <Tip text={s.text} onlyWhenCut>
          <span class="status-text cut" data-testid="status-text">
            {s.text}
          </span>
        </Tip>
        {s.detail && <span class="status-detail">{s.detail}</span>}
      </div>
      {s.second && (
        <Tip text={s.second} onlyWhenCut>
          <span class="status-second cut" data-testid="status-second">
            {s.second}
          </span>
        </Tip>
      )}
    </div>
  );
}
