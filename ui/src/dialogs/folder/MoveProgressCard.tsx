import { t } from "../../i18n";
import { humanDuration, humanSize } from "../../i18n/text";
import { shortFile } from "../../i18n/text";
import { Spinner } from "../../shared/Spinner";
import type { Move } from "./move";

const PHASE_TEXT: Record<string, string> = { copy: "move.copy", clean: "move.clean" };

// The full-screen card of a running move.
export function MoveProgressCard({ move }: { move: Move }) {
  const p = move.progress.value;
  if (!p) return null;
  const percent = Math.min(Math.max(Math.floor(p.percent), 0), 100);
  const figures = [
    p.bytesTotal > 0 ? `${humanSize(p.bytesDone)} / ${humanSize(p.bytesTotal)}` : "",
    p.speed > 0 ? t("status.speed", { speed: humanSize(p.speed) }) : "",
    p.eta > 0 ? t("status.eta", { time: humanDuration(p.eta) }) : "",
  ].filter(Boolean);
  const target = move.folder.value.value.trim();
  return (
    <div class="veil move-veil" data-testid="move-progress">
      <div class="card ink move-card">
        <p class="card-kicker">{t("move.working")}</p>
        <h2 data-testid="move-phase">{t(PHASE_TEXT[p.phase] ?? "move.scan")}</h2>
        <div class="move-figures">
          <span class="move-percent" data-testid="move-percent">
            {percent}%
          </span>
          <span class="move-bytes">{figures.join(" · ")}</span>
        </div>
        <div
          class="move-bar"
          role="progressbar"
          aria-valuenow={percent}
          aria-valuemin={0}
          aria-valuemax={100}
        >
          <span style={{ width: `${percent}%` }} />
        </div>
        <p class="move-file cut" title={p.file || target}>
          {p.file ? shortFile(p.file) : target}
        </p>
        <p class="move-note">{t(move.restart.value ? "move.restartNote" : "move.keepOpen")}</p>
        <div class="card-actions">
          <button
            class="pill danger"
            disabled={move.cancelling.value}
            onClick={move.cancel}
            data-testid="move-cancel"
          >
            {move.cancelling.value && <Spinner />}
            {t("move.cancel")}
          </button>
        </div>
      </div>
    </div>
  );
}
