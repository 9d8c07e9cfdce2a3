import { t, tLocal } from "../../i18n";
import { openableUrl } from "../../logic/links";
import { routeLabel, siteLabel } from "../../logic/settings_rules";
import { Logo } from "../../main/Logo";
import { openUrl } from "../../flows/settings";
import { Icon } from "../../shared/Icon";
import { boot, gameFound } from "../../stores/boot";
import { plan } from "../../stores/update";
import type { Settings } from "./settings";

function Fact({ label, value, testId }: { label: string; value: string; testId?: string }) {
  return (
    <div class="fact" data-testid={testId}>
      <span class="fact-label">{label}</span>
      <span class="fact-value" title={value}>
        {value}
      </span>
    </div>
  );
}

export function AboutPane({ settings }: { settings: Settings }) {
  const b = boot.value;
  const route = settings.route.value;
  const label = route === null ? null : routeLabel(route);
  const site = b?.brandSite ?? "";
  const busy = settings.busy.value;
  const client = plan.value?.localVersion || b?.localVersion || t("common.unknown");
  return (
    <div class="pane-grid">
      <section class="pane-section">
        <div class="about-brand">
          <Logo />
          <div>
            <p class="about-mark">{b?.brandMark}</p>
            {site && (
              <button class="link-btn" onClick={() => openUrl(site)} data-testid="about-site">
                {siteLabel(site)}
              </button>
            )}
          </div>
        </div>
        <div class="facts">
          <Fact label={t("about.launcher")} value={b?.launcherVersion ?? ""} />
          <Fact label={t("about.client")} value={client} testId="about-client" />
          {label && (
            <Fact
              label={t("about.route")}
              value={"key" in label ? t(label.key) : label.text}
              testId="about-route"
            />
          )}
          <Fact label={t("about.gameDir")} value={b?.paths.gameDir ?? ""} testId="about-game-dir" />
          <Fact label={t("about.dataDir")} value={b?.paths.dataDir ?? ""} />
        </div>
        {!gameFound.value && (
          <label class="field">
            <span class="field-label">{t("settings.gameDir")}</span>
            <span class="field-with-browse">
              <input
                class="field-input"
                value={settings.draft.value.game.dir}
                spellcheck={false}
                onInput={(e) => settings.setGameDir(e.currentTarget.value)}
                data-testid="settings-game-dir"
              />
              <button
                type="button"
                class="pill"
                disabled={busy}
                onClick={() => void settings.browseGameDir()}
              >
                <Icon name="folder" size={16} />
                {t("settings.browse")}
              </button>
            </span>
            <span class="field-hint">{t("settings.gameDirHint")}</span>
          </label>
        )}
      </section>
      <section class="pane-section">
        <div class="about-actions">
          <button class="pill small-pill" disabled={busy} onClick={() => void settings.openLogs()}>
            {t("about.openLogs")}
          </button>
          <button
            class="pill small-pill"
            disabled={busy}
            onClick={() => void settings.openGraphicsLog()}
          >
            {t("about.openGraphicsLog")}
          </button>
          <button
            class="pill small-pill"
            disabled={busy}
            onClick={() => void settings.supportInfo()}
            data-testid="about-support"
          >
            {t("about.supportInfo")}
          </button>
          <button
            class="pill small-pill"
            disabled={busy}
            title={t("about.shortcutsHint")}
            onClick={() => void settings.shortcuts()}
            data-testid="about-shortcuts"
          >
            {t("about.shortcuts")}
          </button>
          {gameFound.value && (
            <button
              class="pill small-pill"
              disabled={busy}
              title={t("about.moveGameHint")}
              onClick={settings.moveGame}
              data-testid="about-move"
            >
              {t("about.moveGame")}
            </button>
          )}
        </div>
        {settings.draft.value.links.length > 0 && (
          <div class="field">
            <span class="field-label">{t("about.links")}</span>
            <ul class="about-links">
              {settings.draft.value.links.map((l, i) => {
                const url = openableUrl(l.url);
                return (
                  <li key={i}>
                    <span>{tLocal(l.label)}</span>
                    {url && (
                      <button class="link-btn" onClick={() => openUrl(url)}>
                        {siteLabel(url)}
                      </button>
                    )}
                  </li>
                );
              })}
            </ul>
          </div>
        )}
      </section>
    </div>
  );
}
