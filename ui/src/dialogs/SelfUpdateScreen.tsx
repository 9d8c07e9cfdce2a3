import { t, tError } from "../i18n";
import { humanSize } from "../i18n/text";
import { retryLauncherUpdate, skipLauncherUpdate } from "../flows/update";
import { progress, selfUpdate } from "../stores/update";
import { Spinner } from "../shared/Spinner";
import "./folder/folder.css";

// The full screen the launcher shows while it downloads its own new version; it restarts by
// itself when done. After an error the player may skip the update or try again.
export function SelfUpdateScreen() {
  const s = selfUpdate.value;
  if (!s) return null;
  const p = progress.value;
  const downloading = p.phase === "download";
  const total = (downloading && p.bytesTotal > 0 ? p.bytesTotal : 0) || s.size;
  const done = downloading ? p.bytesDone : 0;
  const percent = downloading ? Math.min(Math.max(Math.floor(p.percent), 0), 100) : 0;
  return (
    <div class="veil selfupd-veil" data-testid="self-update">
      <div class="card ink selfupd-card">
        <p class="card-kicker">{t("selfupd.version", { version: s.version })}</p>
        <h2>{t("selfupd.title")}</h2>
        <div class="move-figures">
          <span class="move-percent" data-testid="self-update-percent">
            {percent}%
          </span>
          <span class="move-bytes">
            {total > 0 ? `${humanSize(done)} / ${humanSize(total)}` : humanSize(done)}
          </span>
        </div>
        <div
          class={`selfupd-bar ${s.error !== null ? "failed" : ""}`}
          role="progressbar"
          aria-valuenow={percent}
          aria-valuemin={0}
          aria-valuemax={100}
        >
          <span style={{ width: `${percent}%` }} />
        </div>
        {s.error === null ? (
          <p class="selfupd-note">
            <Spinner />
            {t("selfupd.restart")}
          </p>
        ) : (
          <>
            <p class="card-error" role="alert" data-testid="self-update-error">
              {tError(s.error)}
            </p>
            <div class="card-actions">
              <button class="pill" onClick={skipLauncherUpdate} data-testid="self-update-skip">
                {t("selfupd.skip")}
              </button>
              <button
                class="pill accent"
                onClick={retryLauncherUpdate}
                data-testid="self-update-retry"
              >
                {t("selfupd.retry")}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
