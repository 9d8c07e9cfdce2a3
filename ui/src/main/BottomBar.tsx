import { t } from "../i18n";
import { Spinner } from "../shared/Spinner";
import { Tip } from "../shared/Tip";
import { gameFound } from "../stores/boot";
import { closing, running } from "../stores/clients";
import { openDialog } from "../stores/dialogs";
import { busy, cancellable } from "../stores/update";
import { cancelUpdate } from "../flows/update";
import { askStop } from "../flows/clients";
import { PlayButton } from "./PlayButton";
import { ProgressBar } from "./ProgressBar";
import { StatusLine } from "./StatusLine";
import { left } from "./view_state";
import "./bottom_bar.css";

export function BottomBar() {
  const l = left.value;
  return (
    <footer class="bottom ink" data-testid="bottom-bar">
      <div class="version" data-testid="left-label">
        <span class="version-label">{l.label}</span>
        <span class="version-value">
          {l.value}
          {l.profile && <span class="version-profile">{l.profile}</span>}
        </span>
      </div>
      <div class="status-block">
        <StatusLine />
        <ProgressBar />
      </div>
      <div class="bottom-actions">
        {busy.value && cancellable.value ? (
          <button class="pill" onClick={cancelUpdate} data-testid="cancel-button">
            {t("action.cancel")}
          </button>
        ) : gameFound.value ? (
          <Tip text={t("action.verifyHint")}>
            <button
              class="pill"
              disabled={busy.value}
              onClick={() => openDialog({ kind: "verify" })}
              data-testid="verify-button"
            >
              {t("action.verify")}
            </button>
          </Tip>
        ) : null}
        {running.value.length > 0 && (
          <Tip text={t("action.stopHint")}>
            <button
              class="pill danger"
              disabled={closing.value}
              onClick={() => askStop(running.value)}
              data-testid="stop-all-button"
            >
              {closing.value && <Spinner />}
              {closing.value ? t("stop.closing") : t("action.stopAll")}
            </button>
          </Tip>
        )}
        <PlayButton />
      </div>
    </footer>
  );
}
