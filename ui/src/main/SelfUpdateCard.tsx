import { t, tError } from "../i18n";
import { handOverToLauncherUpdate } from "../flows/update";
import { selfUpdate } from "../stores/update";

// Shown while the launcher downloads its own new version; it restarts by itself.
export function SelfUpdateCard() {
  const s = selfUpdate.value;
  if (!s) return null;
  return (
    <div class="veil" data-testid="self-update">
      <div class="card ink">
        <h2>{t("selfupd.title")}</h2>
        <p class="card-kicker">{t("selfupd.version", { version: s.version })}</p>
        {s.error === null ? (
          <p>{t("selfupd.restart")}</p>
        ) : (
          <>
            <p class="card-error">{tError(s.error)}</p>
            <div class="card-actions">
              <button class="pill" onClick={() => (selfUpdate.value = null)}>
                {t("selfupd.skip")}
              </button>
              <button class="pill accent" onClick={() => handOverToLauncherUpdate(s.version, 0)}>
                {t("selfupd.retry")}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
