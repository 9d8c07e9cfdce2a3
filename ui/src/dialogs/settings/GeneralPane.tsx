import { t } from "../../i18n";
import { activeProfile, enabledProfiles, profileLabel } from "../../logic/profiles";
import { texts } from "../../main/view_state";
import { Segments, Switch } from "../controls";
import type { Settings } from "./settings";

const AFTER_LAUNCH = ["none", "minimize", "close"] as const;

export function GeneralPane({ settings }: { settings: Settings }) {
  const c = settings.draft.value;
  const profiles = enabledProfiles(c.game.profiles);
  const active = activeProfile(c.game.profiles, c.ui.client);
  return (
    <div class="pane-grid">
      <section class="pane-section">
        <div class="field">
          <span class="field-label">{t("settings.client")}</span>
          <Segments
            label={t("settings.client")}
            value={active?.id ?? ""}
            options={profiles.map((p) => {
              const l = profileLabel(p, texts.value);
              return { value: p.id, label: l.small ? `${l.main} · ${l.small}` : l.main };
            })}
            onChange={(id) => settings.setUi("client", id)}
            testId="settings-client"
          />
          <span class="field-hint">{t("settings.client.hint")}</span>
        </div>
        <label class="field">
          <span class="field-label">{t("settings.afterLaunch")}</span>
          <select
            class="field-input field-select"
            value={c.ui.afterLaunch}
            onChange={(e) => settings.setUi("afterLaunch", e.currentTarget.value)}
            data-testid="settings-after-launch"
          >
            {AFTER_LAUNCH.map((v) => (
              <option key={v} value={v}>
                {t(`settings.afterLaunch.${v}`)}
              </option>
            ))}
          </select>
        </label>
        <div class="switches">
          <Switch
            label={t("settings.rememberAccount")}
            checked={c.ui.rememberLastAccount}
            onChange={(on) => settings.setUi("rememberLastAccount", on)}
            testId="settings-remember"
          />
          <Switch
            label={t("settings.reduceMotion")}
            checked={c.ui.reduceMotion}
            onChange={(on) => settings.setUi("reduceMotion", on)}
            testId="settings-reduce-motion"
          />
        </div>
      </section>
      <section class="pane-section">
        <h3 class="pane-heading">{t("settings.tab.update")}</h3>
        <p class="pane-note">{t("settings.updateAlways")}</p>
        <label class="field">
          <span class="field-label">{t("settings.speedLimit")}</span>
          <input
            class="field-input narrow"
            inputMode="numeric"
            value={settings.speedText.value}
            onInput={(e) => settings.setSpeed(e.currentTarget.value)}
            onBlur={settings.settleSpeed}
            data-testid="settings-speed"
          />
          <span class="field-hint">{t("settings.speedHint")}</span>
        </label>
        <div class="field">
          <span class="field-label">{t("settings.cacheLabel")}</span>
          <div class="row-with-hint">
            <button
              class="pill small-pill"
              disabled={settings.busy.value}
              onClick={() => void settings.clearCache()}
              data-testid="settings-cache-reset"
            >
              {t("settings.cacheReset")}
            </button>
            <span class="field-hint">{t("settings.clearCacheHint")}</span>
          </div>
        </div>
      </section>
    </div>
  );
}
